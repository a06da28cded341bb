#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it; arguments are passed on (files to open).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=${ZP_BUILD_DIR:-build}
export CCACHE_BASEDIR=$PWD
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zephran
args=()
for a in "$@"; do
  # Start-up enters the data folder, so relative file arguments are made absolute here.
  if [ -e "$a" ]; then args+=("$(realpath "$a")"); else args+=("$a"); fi
done
exec "$build/bin/zephran" "${args[@]}"
