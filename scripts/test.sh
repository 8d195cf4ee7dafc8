#!/usr/bin/env bash
# The whole test suite: set-up, build, the C++ tests, then the Python tests against the built module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== C++ layout"
# Every C++ file under src/, tests/ and bench/ laid out by .clang-format; the list names those
# that are not (clang-format -i FILE lays one out).
mapfile -t cpp_files < <(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
  'bench/*.cpp' 'bench/*.hpp')
layout_ok=1
clang-format --dry-run --Werror "${cpp_files[@]}" || layout_ok=0

bash scripts/build.sh
BUILD_DIR="${TESSARY_BUILD_DIR:-build}"

echo "== C++ tests"
# Built just above: no second look for work.
meson test -C "$BUILD_DIR" --no-rebuild --print-errorlogs

if compgen -G "tests/python/test_*.py" >/dev/null; then
  echo "== Python tests"
  PYTHONPATH="$PWD/$BUILD_DIR/src/bindings" .venv/bin/python -m pytest -q tests/python
fi

if [ "$layout_ok" -ne 1 ]; then
  echo "== C++ layout: the files named above are not laid out by .clang-format"
  exit 1
fi
