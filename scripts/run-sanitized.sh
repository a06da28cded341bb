#!/usr/bin/env bash
# Runs test programs of a sanitizer build: each argument after the folder is "program:gtest-filter".
# Each program runs in ZP_JOBS shards (GoogleTest's sharding) side by side, at most ZP_JOBS processes at a
# time; a shard's output is shown when it fails. A failed test or any sanitizer report (which ends the
# program with a non-zero status) fails the run.
set -uo pipefail
folder=$1
shift
jobs=${ZP_JOBS:-$(nproc)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0
declare -A running=()
# Waits for whichever shard ends first.
wait_any() {
  local pid rc
  wait -n -p pid
  rc=$?
  local name=${running[$pid]}
  unset "running[$pid]"
  if [ $rc -eq 0 ]; then
    echo "== $name (sanitized): passed"
  else
    echo "== $name (sanitized): FAILED"
    cat "$logs/$name.log"
    status=1
  fi
}
for spec in "$@"; do
  program=${spec%%:*}
  filter=${spec#*:}
  for ((shard = 0; shard < jobs; shard++)); do
    name="$program.$shard"
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
      "$folder/$program" --gtest_filter="$filter" --gtest_brief=1 >"$logs/$name.log" 2>&1 &
    running[$!]=$name
    if [ ${#running[@]} -ge "$jobs" ]; then wait_any; fi
  done
done
while [ ${#running[@]} -gt 0 ]; do wait_any; done
exit $status
