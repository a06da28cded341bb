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

# The tests make and remove thousands of small files (a data folder per window test, atomic saves through
# unnamed temporary files): in memory (a tmpfs) when the machine has one with room, where on a busy ext4 disk
# their creation alone took over a third of the window tests' CPU time. The room asked for is ten times the
# most a run with 3 jobs held there at once (33 MB, sampled each second), so that a small container's tmpfs
# (64 MB by default) is left alone. Removed at the end of the run.
scratch=""
shm_free_kb=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ -w /dev/shm ] && [ "${shm_free_kb:-0}" -ge $((330 * 1024)) ]; then
  scratch=$(mktemp -d -p /dev/shm zephran-tests.XXXXXX)
  export TMPDIR=$scratch
fi
remove_scratch() {
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
}
trap remove_scratch EXIT

# Memory errors in the readers (references, editable meshes, images, bake cages), the reference pipeline,
# the scene files and the panels' list edits: those suites are built once more with AddressSanitizer and
# UndefinedBehaviorSanitizer in a second, small build folder and run first; any report fails the run.
# ZP_SKIP_SANITIZERS=1 leaves them out (a quick local run).
if [ "${ZP_SKIP_SANITIZERS:-0}" != 1 ]; then
  sanitized=${ZP_SANITIZER_BUILD_DIR:-build-asan}
  suites=(
    "test_objects_referencemesh:ZpReferenceMeshTest.*:*ZpDamagedCopiesTest.*:ZpObjParser.*:FbxTest.*:ReferenceFbxTest.*:ReferenceSceneTest.*:RepeatedCornersTest.*:*DamagedFbxTest.*:FbxReaderProcessTest.*"
    "test_scene:SceneFileTest.*:*DamagedSceneFileTest.*:DecimalCommaTest.*:ReferenceFileKindsTest.*:FileRoundTripTest.*"
    "test_ui:SymmetryOptionsViewTest.*:SceneViewTest.*:ImageBufferViewTest.*"
    "test_common_image:Tga.*:TgaFile.*:MapWriterFiles.*"
    "test_common_bake:BkCageObj.*"
    "test_objects_mesh:MeshFileReaders.*:ZpMeshFileTest.*"
  )
  programs=("${suites[@]%%:*}")
  # Allocation-failure tests ask for more than the allocator may give: a null answer, not a report.
  sanitizer_env=(ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
                 QT_QPA_PLATFORM=offscreen ZP_TEST_SOURCE_DIR="$PWD" ZP_JOBS="$jobs")
  # Only the test files that define those suites are compiled (the main build's programs name them), with
  # the libraries and the folders' helpers they link.
  files=$(QT_QPA_PLATFORM=offscreen scripts/test-files.sh "$build/bin" "${suites[@]}")
  flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  # The solver kernels (fields, remeshing, parametrisation, curvature, decimation, quad extraction, patch
  # patterns, volumes) are linked into those programs through the application but only its features and tools
  # call them, which none of these suites runs: their objects come from the main build, a quarter of the
  # sanitized build's compile time left out. The readers' own kernels (images, bake cages, pages) are compiled
  # here with the sanitizers.
  prebuilt="field;remesh;param;sparse;curvature;decimate;quadex;patch;volume"
  # So do the kernels only the tools and features call (bounding-volume trees, directed edges, subdivision,
  # welds), some 4 % of the sanitized build's compile time: none of these suites reaches a function the programs
  # link from those objects, the folders' own or a shared template's copy the linker took from them (checked by
  # stopping at every such function under a debugger). Not so the interactive tools (src/tools), which none of
  # the suites starts either: the sketches' code, which they do run, ran copies of shared templates (lists,
  # destructors) that the linker took from the tools' objects. The geometry kernels are compiled here too: the
  # readers call their polygon and finite-value helpers.
  prebuilt="$prebuilt;bvh;dedge;subd;weld"
  # -Og compiles in about three quarters of the time of -O1 (itself half of -O2's) and the sanitizers still
  # check every access; the test code itself, a small share of the run time, is compiled at -O0.
  cmake -S . -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZP_BUILD_TESTS=ON -DZP_BUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g" -DZP_TEST_CODE_OPTIONS=-O0 \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DZP_TEST_FILES="$files" \
        -DZP_PREBUILT_KERNELS="$(cd "$build" && pwd)" -DZP_PREBUILT_KERNEL_DIRS="$prebuilt" >/dev/null
  cmake --build "$sanitized" -j "$jobs" --target "${programs[@]}"
  # The sanitized programs must hold every test the filters select in the main build (compared as sorted
  # full names: the programs register their files in different orders).
  list_tests() {
    env "$@" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' | sort
  }
  for spec in "${suites[@]}"; do
    program=${spec%%:*}
    filter=${spec#*:}
    list_tests QT_QPA_PLATFORM=offscreen "$build/bin/$program" --gtest_filter="$filter" >"$sanitized/expected.txt"
    list_tests "${sanitizer_env[@]}" "$sanitized/bin/$program" --gtest_filter="$filter" >"$sanitized/listed.txt"
    if ! cmp -s "$sanitized/expected.txt" "$sanitized/listed.txt"; then
      echo "The sanitized $program lacks tests of its filter:" >&2
      diff "$sanitized/expected.txt" "$sanitized/listed.txt" >&2 || true
      exit 1
    fi
  done
  env "${sanitizer_env[@]}" scripts/run-sanitized.sh "$sanitized/bin" "${suites[@]}"
fi
# The OpenGL tests need a display: one virtual X server serves the whole run (Mesa renders in software).
# The server picks a free display number itself and reports it (-displayfd), so that several runs on one
# machine never race for the same display.
cd "$build"
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; rm -f "$fifo"; remove_scratch' EXIT
read -r -t 30 display_number <"$fifo"
export DISPLAY=":$display_number"
ctest --output-on-failure -j "$jobs" "$@"
