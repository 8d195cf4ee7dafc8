"""Did-you-mean suggestions against numbered names, end to end: the hint in the message and the
suggestion of each finding are those of the plain search (closest within 3 edits, the limit
falling after each hit, the first candidate winning a tie), for unknown labels, relationship
types and property keys near many of the schema's names."""

import random

import pytest

from _tessary import Schema, Tessary


def closest(name, candidates):
    """The plain search over ASCII names: lengths, a two-row distance, the falling limit."""
    limit, best = 3, None
    lowered = name.lower()
    for candidate in candidates:
        theirs = candidate.lower()
        if abs(len(theirs) - len(lowered)) > limit:
            continue
        previous = list(range(len(theirs) + 1))
        for i, a in enumerate(lowered, 1):
            current = [i]
            for j, b in enumerate(theirs, 1):
                current.append(previous[j - 1] if a == b else
                               1 + min(previous[j - 1], previous[j], current[j - 1]))
            previous = current
        distance = previous[-1]
        if distance <= limit:
            if distance == 0:
                return candidate
            best, limit = candidate, distance - 1
    return best


COUNT = 400
LABELS = sorted("Label%05d" % i for i in range(COUNT))
TYPES = sorted("TYPE_%05d" % i for i in range(COUNT))
KEYS = sorted("prop%05d" % i for i in range(COUNT))


@pytest.fixture(scope="module")
def validator():
    return Tessary(Schema({**{label: ["name"] for label in LABELS}, "Item": KEYS},
                          {t: ("Item", "Item", []) for t in TYPES}))


def near_names(prefix, rng):
    """Names around the limit: a letter of the prefix left out or replaced by one no candidate
    holds, with numbers in the list (a candidate within 1) and past it (none within 1); and two
    letters replaced with a number past the list (most candidates 3 or 4 away)."""
    names = []
    for k in range(60):
        number = rng.randrange(COUNT) if k % 2 == 0 else COUNT + rng.randrange(20 * COUNT)
        name = "%s%05d" % (prefix, number)
        at = rng.randrange(len(prefix))
        if k % 5 == 4:
            names.append("QX" + name[2:3] + "%06d" % (COUNT + rng.randrange(20 * COUNT)))
        elif k % 3:
            names.append(name[:at] + name[at + 1:])
        else:
            names.append(name[:at] + "Q" + name[at + 1:])
    return names


def test_unknown_labels_types_and_keys_get_the_plain_searchs_match(validator):
    rng = random.Random(23)
    cases = [
        ("MATCH (:%s) RETURN 1", "Unknown node label: :%s", LABELS, "Label", ":"),
        ("MATCH (:Item)-[:%s]->() RETURN 1", "Unknown relationship type: :%s", TYPES, "TYPE_", ":"),
        ("MATCH (n:Item) RETURN n.%s", "Unknown property '%s' on variable 'n' with label :Item",
         KEYS, "prop", ""),
    ]
    for query, message, candidates, prefix, sigil in cases:
        for name in near_names(prefix, rng):
            want = closest(name, candidates)
            (finding,) = [d for d in validator.validate(query % name).diagnostics
                          if d.severity == "error"]
            hint = "" if want is None else ", did you mean %s%s?" % (sigil or ".", want)
            assert finding.message == message % name + hint
            if want is None:
                assert finding.suggestion_replacement is None
            else:
                assert finding.suggestion_replacement == sigil + want
