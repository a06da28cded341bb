#!/usr/bin/env bash
# Prints the source files that define the tests a filter selects, as one CMake list (";"-separated), asking
# the built test programs themselves (GoogleTest's JSON test list names each test's file).
#   scripts/test-files.sh <folder of test programs> <program:gtest-filter>...
# Run it where the programs can start (QT_QPA_PLATFORM=offscreen). A filter that selects no test is an error.
set -euo pipefail
folder=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for spec in "$@"; do
  program=${spec%%:*}
  filter=${spec#*:}
  if ! "$folder/$program" --gtest_filter="$filter" --gtest_list_tests --gtest_output="json:$work/$program.json" \
       >"$work/$program.log" 2>&1; then
    cat "$work/$program.log" >&2
    exit 1
  fi
  if ! grep -q '"file"' "$work/$program.json"; then
    echo "test-files.sh: no test of $program matches $filter" >&2
    exit 1
  fi
  # JSON writes "/" as "\/".
  sed -n 's/^ *"file": "\(.*\)",\?$/\1/p' "$work/$program.json" | sed 's#\\/#/#g' >>"$work/files"
done
sort -u "$work/files" | paste -sd ';'
