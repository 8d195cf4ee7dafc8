#!/usr/bin/env bash
# The main job: set up, build the extension module (not the tests and benchmarks), then validate
# the queries of a query file against a schema, printing for each query its validity,
# diagnostics and fixed query. Without arguments it takes the bundled examples.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/main.sh [schema.json] [queries.cypher]

Sets up what the project needs (Debian packages, the .venv), builds the extension module in
build/, then validates each query of queries.cypher against schema.json and prints, for each
query, whether it is valid, its diagnostics and the fixed query.

  schema.json     the schema, in the JSON form of Schema.to_json
                  (default: examples/schema.json)
  queries.cypher  the queries, separated by blank lines, each optionally after a // title line
                  (default: examples/queries.cypher)
  -h, --help      show this help and exit
EOF
}

# The arguments are checked, and made absolute, before anything is installed or built.
files=()
for arg in "$@"; do
  case "$arg" in
    -h | --help)
      usage
      exit 0
      ;;
    -*)
      echo "main.sh: unknown option $arg (see scripts/main.sh --help)" >&2
      exit 2
      ;;
  esac
  files+=("$arg")
done
if [ "${#files[@]}" -gt 2 ]; then
  echo "main.sh: too many arguments (see scripts/main.sh --help)" >&2
  exit 2
fi
for i in "${!files[@]}"; do
  file="${files[$i]}"
  if [ ! -f "$file" ] || [ ! -r "$file" ]; then
    if [ -e "$file" ] && [ ! -d "$file" ]; then
      echo "main.sh: cannot read $file" >&2
    elif [ -d "$file" ]; then
      echo "main.sh: $file is a folder, not a file" >&2
    else
      echo "main.sh: no such file: $file" >&2
    fi
    exit 1
  fi
  files[i]="$(realpath -- "$file")"
done

cd "$(dirname "$0")/.."
bash scripts/setup.sh
TESSARY_BUILD_TARGETS=module TESSARY_BUILD_WARNINGS=quiet bash scripts/build.sh
BUILD_DIR="${TESSARY_BUILD_DIR:-build}"
PYTHONPATH="$PWD/$BUILD_DIR/src/bindings" \
  .venv/bin/python examples/validate_examples.py "${files[@]}"
