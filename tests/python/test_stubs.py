"""The module's type information (src/bindings/_tessary.pyi) against the built module: mypy's
stubtest compares every class, method, attribute and signature; what stubtest cannot see (the
constructors' parameters, __all__, the truth-value and length slots) is compared here; a small
program type-checks with the stub as a user's would; and the build installs the stub where type
checkers look for it.
"""
import ast
import importlib.util
import inspect
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import _tessary

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUB = ROOT / "src" / "bindings" / "_tessary.pyi"

needs_mypy = pytest.mark.skipif(
    importlib.util.find_spec("mypy") is None,
    reason="mypy is not installed (Debian's python3-mypy; scripts/setup.sh installs it)")


def stub_classes():
    """The stub's classes by name, as syntax trees."""
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    return {node.name: node for node in tree.body
            if isinstance(node, ast.ClassDef) and not node.name.startswith("_")}


def run_mypy_tool(args, tmp_path):
    """Runs a mypy command in tmp_path with the stub's folder on MYPYPATH and the built module
    importable; returns (exit code, output)."""
    env = dict(os.environ)
    env["MYPYPATH"] = str(STUB.parent)
    module_dir = str(pathlib.Path(_tessary.__file__).parent)
    env["PYTHONPATH"] = os.pathsep.join([module_dir] + [p for p in [env.get("PYTHONPATH")] if p])
    done = subprocess.run([sys.executable, "-m"] + args, cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout + done.stderr


@needs_mypy
def test_stubtest_finds_the_stub_true_to_the_built_module(tmp_path):
    code, output = run_mypy_tool(["mypy.stubtest", "_tessary"], tmp_path)
    assert code == 0, output
    assert "Success" in output, output


def test_constructors_take_the_parameters_the_module_takes():
    classes = stub_classes()
    for name in _tessary.__all__:
        runtime = getattr(_tessary, name)
        if not isinstance(runtime, type):
            continue
        new = [f for f in classes[name].body
               if isinstance(f, ast.FunctionDef) and f.name == "__new__"]
        if runtime.__text_signature__ is None:
            assert new == [], name  # not instantiable from Python
            continue
        (new,) = new
        args = new.args.args[1:]  # without cls
        defaults = [None] * (len(args) - len(new.args.defaults)) + [
            ast.literal_eval(d) for d in new.args.defaults]
        stub_params = [(a.arg, d) for a, d in zip(args, defaults)]
        runtime_params = [(p.name, None if p.default is p.empty else p.default)
                          for p in inspect.signature(runtime).parameters.values()]
        assert stub_params == runtime_params, name


def test_all_and_the_truth_and_length_slots_match():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    (stub_all,) = [ast.literal_eval(n.value) for n in tree.body if isinstance(n, ast.Assign)
                   and [t.id for t in n.targets if isinstance(t, ast.Name)] == ["__all__"]]
    assert stub_all == _tessary.__all__
    for name, node in stub_classes().items():
        defined = {f.name for f in node.body if isinstance(f, ast.FunctionDef)}
        for slot in ("__bool__", "__len__"):
            assert (slot in defined) == (slot in vars(getattr(_tessary, name))), (name, slot)


GOOD = """\
from _tessary import CypherGenerator, Schema, Tessary, ValidationResult, parse_query

nodes: dict[str, list[str]] = {"Person": ["name", "age"]}
rels: dict[str, tuple[str, str, list[str]]] = {"KNOWS": ("Person", "Person", ["since"])}
schema = Schema(nodes, rels)
Schema({}, {})
Schema({"A": ("x", "y")}, {"R": ("A", "A", [])})
same = Schema.from_dict(schema.to_dict())
Schema(**schema.to_dict())
merged: Schema = same.merge(Schema.from_json(schema.to_json()))
ends: tuple[str, str] | None = merged.rel_endpoints("KNOWS")
validator = Tessary(schema)
result: ValidationResult = validator.validate(query="MATCH (p:Persn) RETURN p")
if result.fixed_query is not None:
    print(result.fixed_query.upper())
for d in result.diagnostics:
    line: int | None = d.position_line
    print(d.code, d.suggestion_replacement, line, d.to_dict()["message"])
results = validator.validate_batch(("RETURN 1", "RETURN 2"))
ok: bool = bool(results[0]) and len(results[0]) == 0 and result.to_dict()["is_valid"]
fixed: str | None = result.to_dict()["diagnostics"][0]["suggestion_replacement"]
print(validator.schema.to_cypher_context(), result.to_json(), fixed)
generator = CypherGenerator(schema, seed=7)
texts: list[str] = generator.generate_batch(CypherGenerator.supported_types()[0], 3)
info = parse_query(generator.generate("match_return"))
print(info.labels_used if info else info.errors)
"""

# Each line marked "# wrong" must be refused by the type checker.
BAD = """\
from _tessary import Schema, Tessary

schema = Schema({"A": []}, {})
result = Tessary(schema).validate("RETURN 1")
result.is_valid = False  # wrong
print(result.fixed_query.upper())  # wrong
Tessary(schema).validate(b"RETURN 1")  # wrong
schema.node_labels("A")  # wrong
Schema({"A": []}, {"R": ["A", "A", []]})  # wrong
n: int = schema.rel_endpoints("R")  # wrong
Tessary(schema).validate_batch([1])  # wrong
"""


@needs_mypy
def test_a_program_type_checks_with_the_stub(tmp_path):
    (tmp_path / "good.py").write_text(GOOD)
    (tmp_path / "bad.py").write_text(BAD)
    code, output = run_mypy_tool(
        ["mypy", "--strict", "--no-error-summary", "--cache-dir", str(tmp_path / "cache"),
         "good.py", "bad.py"], tmp_path)
    errors = sorted({line.split(": error:")[0] for line in output.splitlines()
                     if ": error:" in line})
    wrong = ["bad.py:%d" % (i + 1) for i, line in enumerate(BAD.splitlines())
             if line.endswith("# wrong")]
    assert errors == sorted(wrong), output


def test_the_build_installs_the_stub_as_a_stub_package_beside_the_module():
    build_dir = pathlib.Path(_tessary.__file__).resolve().parents[2]
    if not (build_dir / "build.ninja").exists():
        pytest.skip("the module was not loaded from a meson build folder")
    done = subprocess.run(["meson", "introspect", "--installed", str(build_dir)],
                          capture_output=True, text=True, check=True)
    installed = json.loads(done.stdout)
    module = installed[str(pathlib.Path(_tessary.__file__).resolve())]
    stub = installed[str(STUB)]
    assert pathlib.Path(stub) == pathlib.Path(module).parent / "_tessary-stubs" / "__init__.pyi"
