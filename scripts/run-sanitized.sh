#!/usr/bin/env bash
# Runs test programs of a sanitizer build: each argument after the folder is "program:gtest-filter".
# A failed test or any sanitizer report (which ends the program with a non-zero status) fails the run.
set -uo pipefail
folder=$1
shift
status=0
for spec in "$@"; do
  program=${spec%%:*}
  filter=${spec#*:}
  echo "== $program (sanitized): $filter"
  if ! "$folder/$program" --gtest_filter="$filter" --gtest_brief=1; then
    echo "FAILED under the sanitizers: $program"
    status=1
  fi
done
exit $status
