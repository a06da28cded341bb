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
cd "$build"
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$jobs" "$@"
