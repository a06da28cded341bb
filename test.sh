#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite (headless).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=${ZP_BUILD_DIR:-build}
jobs=${ZP_JOBS:-$(nproc)}
export CCACHE_BASEDIR=$PWD
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZP_BUILD_TESTS=ON -DZP_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"
# The OpenGL tests need a display: one virtual X server serves the whole run (Mesa renders in software).
# The server picks a free display number itself and reports it (-displayfd), so that several runs on one
# machine never race for the same display.
cd "$build"
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 30 display_number <"$fifo"
export DISPLAY=":$display_number"
ctest --output-on-failure -j "$jobs" "$@"
