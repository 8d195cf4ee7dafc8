#!/usr/bin/env bash
# The whole test suite in a build with AddressSanitizer, UndefinedBehaviorSanitizer and
# assertions on: set-up, configure (once), build, the C++ tests, then the Python tests against
# the instrumented extension module. Any sanitizer report or failed assertion fails the run.
#
#   bash scripts/test-sanitize.sh [pytest arguments]
#
# Environment: CXX (the compiler, default clang++; g++ works too), TESSARY_ASAN_BUILD_DIR
# (default build-asan for clang, build-asan-gcc for g++; a folder keeps the compiler it was
# first configured with).
set -euo pipefail
cd "$(dirname "$0")/.."

CXX="${CXX:-clang++}"
case "$CXX" in
  *clang*) kind=clang ;;
  *) kind=gcc ;;
esac
if [ "$kind" = clang ]; then
  # The compiler and its sanitizer runtimes.
  bash scripts/setup.sh clang libclang-rt-14-dev
  command -v "$CXX" >/dev/null || CXX=clang++-14
else
  bash scripts/setup.sh
fi
default_dir=build-asan
[ "$kind" = clang ] || default_dir=build-asan-gcc
BUILD_DIR="${TESSARY_ASAN_BUILD_DIR:-$default_dir}"

# -O1 keeps the instrumented suite quick to build and to run; the benchmarks are left out.
# b_lundef=false: the extension module leaves the sanitizer runtime's symbols to the preloaded
# library.
TESSARY_BUILD_DIR="$BUILD_DIR" CXX="$CXX" bash scripts/build.sh \
  -Doptimization=1 -Ddebug=true -Db_ndebug=false -Db_sanitize=address,undefined \
  -Db_lundef=false -Dbenchmarks=disabled

# Tests that cannot run under the sanitizer look at this.
export TESSARY_SANITIZED=1
# Undefined behaviour stops the program like a memory error does.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1:print_summary=1}"

echo "== C++ tests (sanitized, $kind)"
# Sanitized frames are several times larger than plain ones: the tests' own tree printers, which
# recurse on the main thread through trees at the nesting bounds, get 64 MiB of stack where the
# system allows it.
(
  ulimit -S -s 65536 2>/dev/null || true
  ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1}" \
    exec meson test -C "$BUILD_DIR" --no-rebuild --print-errorlogs --timeout-multiplier 4
)

if compgen -G "tests/python/test_*.py" >/dev/null; then
  echo "== Python tests (sanitized, $kind)"
  # The interpreter is not instrumented: the sanitizer's shared runtime is preloaded so that it
  # comes first, and leak checking is off because the interpreter keeps its objects alive at
  # exit by design. The C++ runtime is preloaded with it: the sanitizer's exception interceptor
  # looks for the real __cxa_throw when it starts and aborts at the first throw if the
  # interpreter had not loaded it yet. PYTHONMALLOC=malloc sends every Python allocation
  # through the checked allocator.
  if [ "$kind" = clang ]; then
    runtime="$("$CXX" -print-file-name=libclang_rt.asan-x86_64.so)"
  else
    runtime="$("$CXX" -print-file-name=libasan.so)"
  fi
  if [ ! -f "$runtime" ]; then
    echo "test-sanitize: no shared sanitizer runtime for $CXX (looked for $runtime)" >&2
    exit 2
  fi
  LD_PRELOAD="$runtime $("$CXX" -print-file-name=libstdc++.so.6)" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:abort_on_error=1}" \
  PYTHONMALLOC=malloc \
  PYTHONPATH="$PWD/$BUILD_DIR/src/bindings" \
    .venv/bin/python -m pytest -q -p no:cacheprovider tests/python "$@"
fi
