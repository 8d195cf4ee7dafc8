"""Schema names wherever the module writes Cypher: the "did you mean" hints, the suggestions, the
fixed query and to_cypher_context all write a name that is not a plain name in backticks, the way
a query must; a plain name reads exactly as it is. A name that holds a backtick cannot be written
in any form and is left as it is, as the generator leaves it.
"""
import re

import pytest

from _tessary import Schema, Tessary, parse_query

# (schema name, a misspelling of it as a query writes it, the name as a query must write it)
NAMES = [
    ("Person", "Persn", "Person"),                    # plain
    ("created_at", "createdat", "created_at"),        # plain, with "_"
    ("orders", "ordrs", "orders"),                    # plain: only begins with a reserved word
    ("Order", "Ordr", "`Order`"),                     # reserved words, in any letter case
    ("count", "cont", "`count`"),
    ("WHERE", "WHER", "`WHERE`"),
    ("oRdEr", "oRdr", "`oRdEr`"),
    ("Movie Star", "MovieStar", "`Movie Star`"),      # a space
    ("HAS-PART", "HASPART", "`HAS-PART`"),            # punctuation
    ("Café", "Cafe", "`Café`"),                       # non-ASCII
    ("1st", "st", "`1st`"),                           # a leading digit
]
# No form of name can hold a backtick: written as it is.
UNWRITABLE = [("a`b", "ab", "a`b")]

IDS = [name for name, _, _ in NAMES + UNWRITABLE]


def schema_around(name):
    """`name` as a label, a relationship type and a property, beside a plain label Anchor."""
    return Schema({name: [name], "Anchor": [name]}, {name: ("Anchor", "Anchor", [name])})


# For each kind of finding about an unknown name: the query with the misspelling, the message
# with its hint, the suggestion's original and replacement fragments and its description, and
# the fixed query. {t} is the misspelling, {w} the name as written.
FINDINGS = [
    ("MATCH (n:{t}) RETURN n",
     "Unknown node label: :{t}, did you mean :{w}?",
     ":{t}", ":{w}", "Replace :{t} with :{w}",
     "MATCH (n:{w}) RETURN n"),
    ("MATCH (a:Anchor)-[:{t}]->(b:Anchor) RETURN a",
     "Unknown relationship type: :{t}, did you mean :{w}?",
     ":{t}", ":{w}", "Replace :{t} with :{w}",
     "MATCH (a:Anchor)-[:{w}]->(b:Anchor) RETURN a"),
    ("MATCH (n:Anchor) SET n:{t} RETURN n",
     "Unknown node label in SET: :{t}, did you mean :{w}?",
     ":{t}", ":{w}", "Replace :{t} with :{w}",
     "MATCH (n:Anchor) SET n:{w} RETURN n"),
    ("MATCH (n:Anchor {{{t}: 1}}) RETURN n",
     "Unknown property '{t}' for node label :Anchor, did you mean .{w}?",
     "{t}", "{w}", "Replace property '{t}' with '{w}'",
     "MATCH (n:Anchor {{{w}: 1}}) RETURN n"),
    ("MATCH (n:Anchor) RETURN n.{t}",
     "Unknown property '{t}' on variable 'n' with label :Anchor, did you mean .{w}?",
     "{t}", "{w}", "Replace property '{t}' with '{w}'",
     "MATCH (n:Anchor) RETURN n.{w}"),
]


@pytest.mark.parametrize("name, typo, written", NAMES + UNWRITABLE, ids=IDS)
def test_hint_suggestion_and_fix_write_the_match_as_a_query_must(name, typo, written):
    validator = Tessary(schema_around(name))
    for query, message, original, replacement, description, fixed in FINDINGS:
        fill = lambda text: text.format(t=typo, w=written)  # noqa: E731
        result = validator.validate(fill(query))
        assert result.errors == [fill(message)], fill(query)
        (diagnostic,) = result.diagnostics
        assert (diagnostic.suggestion_original, diagnostic.suggestion_replacement,
                diagnostic.suggestion_description) == (fill(original), fill(replacement),
                                                       fill(description))
        # The hint names exactly what the replacement writes.
        assert diagnostic.message.endswith(
            ", did you mean %s%s?" % (":" if replacement.startswith(":") else ".",
                                      diagnostic.suggestion_replacement.lstrip(":")))
        assert result.fixed_query == fill(fixed)
        if (name, typo, written) in NAMES:
            again = validator.validate(result.fixed_query)
            assert again.is_valid and again.errors == [], result.fixed_query


def test_plain_hints_read_as_before():
    result = Tessary(Schema({"Person": ["name"]}, {"KNOWS": ("Person", "Person", [])})).validate(
        "MATCH (p:Persn)-[:KNOW]->(q:Person) RETURN q.nme")
    assert result.errors == [
        "Unknown node label: :Persn, did you mean :Person?",
        "Unknown relationship type: :KNOW, did you mean :KNOWS?",
        "Unknown property 'nme' on variable 'q' with label :Person, did you mean .name?",
    ]
    assert result.fixed_query == "MATCH (p:Person)-[:KNOWS]->(q:Person) RETURN q.name"


def test_a_name_written_in_backticks_gets_the_same_hint():
    # The misspelling itself written in backticks: the original fragment keeps them.
    result = Tessary(schema_around("Movie Star")).validate("MATCH (n:`Movie Sta`) RETURN n")
    assert result.errors == ["Unknown node label: :`Movie Sta`, did you mean :`Movie Star`?"]
    assert result.diagnostics[0].suggestion_original == ":`Movie Sta`"
    assert result.fixed_query == "MATCH (n:`Movie Star`) RETURN n"


# ---------------------------------------------------------------------------------------------
# to_cypher_context


def as_query(line):
    """A line of to_cypher_context as a MATCH query: its property list "{a, b}" becomes the
    map "{a: 0, b: 0}" (the names of these tests hold no ", ", "{" or "}")."""
    head, brace, rest = line.partition(" {")
    if brace:
        names, _, tail = rest.partition("}")
        head += " {" + ", ".join(n + ": 0" for n in names.split(", ")) + "}" + tail
    return "MATCH %s RETURN 1" % head


def test_cypher_context_writes_names_as_a_query_must():
    names = [name for name, _, _ in NAMES]
    schema = Schema({name: names for name in names},
                    {name: (name, names[(i + 1) % len(names)], names)
                     for i, name in enumerate(names)})
    lines = [line for line in schema.to_cypher_context().splitlines() if line.startswith("(")]
    assert len(lines) == 2 * len(names)
    validator = Tessary(schema)
    for line in lines:
        query = as_query(line)
        info = parse_query(query)
        assert info.is_valid, (query, info.errors)
        assert validator.validate(query).errors == [], query
    written = {name: w for name, _, w in NAMES}
    properties = "{" + ", ".join(written[n] for n in sorted(names)) + "}"
    assert "(:`Order` %s)" % properties in lines
    assert "(:`Movie Star`)-[:`Movie Star` %s]->(:`HAS-PART`)" % properties in lines


@pytest.mark.parametrize("name, _typo, written", NAMES + UNWRITABLE, ids=IDS)
def test_cypher_context_lines_and_the_listings_by_name(name, _typo, written):
    schema = Schema({name: [name], "Anchor": []}, {name: ("Anchor", name, [name])})
    nodes = {"Anchor": "(:Anchor)\n", name: "(:%s {%s})\n" % (written, written)}
    assert schema.to_cypher_context() == (
        "// Node labels and their properties\n"
        + "".join(nodes[label] for label in sorted(nodes, key=str.encode))
        + "\n// Relationship types\n(:Anchor)-[:%s {%s}]->(:%s)\n" % (written, written, written))
    # The listings are not Cypher: they show the name as it is.
    assert "  :%s  %s\n" % (name.ljust(26), name) in schema.to_prompt()
    assert "| :%s | %s |\n" % (name, name) in schema.to_markdown()
