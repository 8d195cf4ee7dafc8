"""The README's examples run as written and show what the module gives.

The ```python blocks run in order in one namespace, as a reader who follows along would run
them. An expression whose comment (at the end of its line, or alone on the next line) begins like a
Python value must evaluate to that literal; other comments only describe. A ```python block
directly followed by a ```text block must print exactly that text. Each row of the table of
diagnostic codes is validated against the README's schema and must give its code.
"""

import ast
import contextlib
import io
import pathlib
import re
import tokenize

import pytest

from _tessary import Schema, Tessary

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def fenced_blocks(text):
    """(language, body) of each fenced block, in order."""
    return re.findall(r"^```(\w*)\n(.*?)^```$", text, flags=re.S | re.M)


def comments_by_line(source):
    """Line number -> (comment text, whether code stands before it on that line)."""
    found = {}
    for token in tokenize.generate_tokens(io.StringIO(source).readline):
        if token.type == tokenize.COMMENT:
            line, column = token.start
            code_before = token.line[:column].strip() != ""
            found[line] = (token.string[1:].strip(), code_before)
    return found


def expected_value(comments, statement):
    """The literal that a statement's comment states, or None when the comment only describes."""
    end = statement.end_lineno
    text = None
    if end in comments and comments[end][1]:
        text = comments[end][0]
    elif end + 1 in comments and not comments[end + 1][1]:
        text = comments[end + 1][0]
    if text is None:
        return None
    try:
        return (ast.literal_eval(text),)
    except (ValueError, SyntaxError):
        # A comment that begins like a value must be one: a typo must not turn it into prose.
        assert not re.match(r"[\[('\"\d-]|True|False|None", text), text
        return None


def run_block(source, namespace):
    """Runs one block statement by statement; returns (its output, the number of values checked)."""
    comments = comments_by_line(source)
    output = io.StringIO()
    checked = 0
    with contextlib.redirect_stdout(output):
        for statement in ast.parse(source).body:
            if isinstance(statement, ast.Expr):
                value = eval(compile(ast.Expression(statement.value), "README", "eval"), namespace)
                expected = expected_value(comments, statement)
                if expected is not None:
                    assert value == expected[0], ast.get_source_segment(source, statement)
                    checked += 1
            else:
                exec(compile(ast.Module([statement], type_ignores=[]), "README", "exec"), namespace)
    return output.getvalue(), checked


def test_the_python_examples_run_and_give_what_their_comments_say():
    blocks = fenced_blocks(README.read_text(encoding="utf-8"))
    namespace = {"__name__": "readme"}
    checked = 0
    ran = 0
    for index, (language, body) in enumerate(blocks):
        if language != "python":
            continue
        printed, count = run_block(body, namespace)
        ran += 1
        checked += count
        following = blocks[index + 1] if index + 1 < len(blocks) else None
        if following is not None and following[0] == "text":
            assert printed == following[1], body
    assert ran and checked, "no example was run or checked"


README_SCHEMA = Schema(
    nodes={"Person": ["name", "age"], "Movie": ["title"]},
    relationships={"ACTED_IN": ("Person", "Movie", ["role"])},
)


def code_table_rows():
    text = README.read_text(encoding="utf-8")
    section = text.split("## Diagnostic codes", 1)[1].split("\n## ", 1)[0]
    rows = re.findall(r"^\| ([EW]\d{3}) \| (\w+) \| (error|warning) \| .*? \| `([^`]+)` \|$",
                      section, flags=re.M)
    return rows


def test_the_code_table_lists_the_24_codes_once():
    codes = [row[0] for row in code_table_rows()]
    assert len(codes) == 24 and len(set(codes)) == 24


@pytest.mark.parametrize("code, name, severity, query", code_table_rows())
def test_each_example_of_the_code_table_raises_its_code(code, name, severity, query):
    result = Tessary(README_SCHEMA).validate(query)
    found = [(d.code, d.code_name, d.severity) for d in result.diagnostics]
    assert (code, name, severity) in found, (query, found)
    assert result.is_valid == (severity == "warning")
