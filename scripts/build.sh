#!/usr/bin/env bash
# Configures (once) and builds the release tree in build/. Extra arguments go to `meson setup`.
# Environment: TESSARY_BUILD_DIR (default build), TESSARY_BUILD_TARGETS (ninja targets to build,
# default all; `module` is the extension module alone), TESSARY_BUILD_WARNINGS (count, the
# default, or quiet).
#
# Says nothing when the tree is up to date. Otherwise it shows the build's progress as it goes
# (on one line on a terminal, a line per quarter of the build elsewhere) and the whole output of
# a step that fails; compiler warnings are only counted, or with TESSARY_BUILD_WARNINGS=quiet not
# mentioned. Everything ninja printed is kept in $BUILD_DIR/meson-logs/build-output.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TESSARY_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  echo "build: configuring $BUILD_DIR"
  setup_log="$(mktemp)"
  if ! meson setup "$BUILD_DIR" "$@" >"$setup_log" 2>&1; then
    cat "$setup_log" >&2
    rm -f "$setup_log"
    exit 1
  fi
  rm -f "$setup_log"
fi

log="$BUILD_DIR/meson-logs/build-output.txt"
terminal=0
[ -t 1 ] && terminal=1
count_warnings=1
[ "${TESSARY_BUILD_WARNINGS:-count}" = quiet ] && count_warnings=0
# Progress must show as the build goes, on any output. mawk (Debian's awk) reads a pipe in large
# blocks, so ninja's lines would reach it only at the end, unless it is told to read a line at a
# time (-W interactive, which other awks do not take); and the filter flushes every line it
# prints, since its output is not line-buffered when it is not a terminal.
awk_lines=(awk)
if said="$(awk -W interactive 'BEGIN {}' </dev/null 2>&1)" && [ -z "$said" ]; then
  awk_lines=(awk -W interactive)
fi
# The targets are a list of words; the awk program in single quotes is not for the shell.
# shellcheck disable=SC2086,SC2016
ninja -C "$BUILD_DIR" ${TESSARY_BUILD_TARGETS:-} 2>&1 | tee "$log" |
  "${awk_lines[@]}" -v terminal="$terminal" -v dir="$BUILD_DIR" -v logfile="$log" \
    -v count_warnings="$count_warnings" '
  # A step: "[done/total] description". The lines after "FAILED:" up to the next step are the
  # failed command and its output.
  match($0, /^\[[0-9]+\/[0-9]+\] /) {
    split(substr($0, 2, RLENGTH - 3), n, "/")
    if (n[2] != total) { total = n[2]; quarter = 0 }  # a new count after regenerating
    if (!started) { print "build: building in " dir "/ ..."; fflush(); started = 1 }
    if (terminal) {
      printf "\rbuild: %d/%d", n[1], n[2]; fflush(); shown = 1
    } else if (int(4 * n[1] / n[2]) > quarter) {
      quarter = int(4 * n[1] / n[2]); print "build: " n[1] "/" n[2]; fflush()
    }
    failing = 0
    next
  }
  /^FAILED: / { failing = 1; if (shown) { printf "\n"; shown = 0 } }
  failing || /^ninja: build stopped/ { print; next }
  /warning:/ { warnings++ }
  END {
    if (shown) printf "\n"
    if (warnings && count_warnings) print "build: " warnings " compiler warning(s), see " logfile
  }'
