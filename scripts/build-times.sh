#!/usr/bin/env bash
# Prints the slowest compile and link steps of the last build and the slowest tests of the last test run,
# so that the next slow file is seen early.
#   scripts/build-times.sh [build folder] [how many]      (defaults: build, 20)
# Compile times come from Ninja's log (each step's latest run); test times from CTest's own record
# of the last run (Testing/Temporary/CTestCostData.txt).
set -eu
build=${1:-build}
count=${2:-20}
log="$build/.ninja_log"
if [ ! -f "$log" ]; then
  echo "No Ninja log in $build: build first." >&2
  exit 1
fi
# Ninja's log keeps a line per step and build; the latest line of each output is its cost in the last
# build that ran it.
echo "Slowest build steps (seconds, output):"
awk -F'\t' '/^#/ { next } { t[$4] = ($2 - $1) / 1000.0 } END { for (o in t) printf "%9.1f  %s\n", t[o], o }' "$log" \
  | sort -rn | head -n "$count"
awk -F'\t' '/^#/ { next } { t[$4] = ($2 - $1) / 1000.0 } END { for (o in t) { n++; s += t[o] }
  printf "%d steps, %.0f s of compiler and linker time in all\n", n, s }' "$log"
costs="$build/Testing/Temporary/CTestCostData.txt"
echo
if [ -f "$costs" ]; then
  echo "Slowest tests (seconds per run, test):"
  # Lines: <name> <runs> <average seconds>; the failed list after "---" is skipped.
  awk '/^---/ { exit } NF == 3 { printf "%9.1f  %s\n", $3, $1 }' "$costs" | sort -rn | head -n "$count"
  awk '/^---/ { exit } NF == 3 { s += $3; n++ } END { printf "%d tests, %.0f s of test time in all\n", n, s }' "$costs"
else
  echo "No test record in $build: run the tests first (./test.sh)."
fi
