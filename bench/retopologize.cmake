# The retopology benchmark builds its raw scans with the test generators, runs the program with the
# panel forms from the source resources, and compares with Instant Meshes when its batch program is
# found (ZP_INSTANT_MESHES, or /tmp/zp-peers/build/InstantMeshes as the peer script builds it by
# default): a separate process, never linked.
target_include_directories(${ZP_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${ZP_BENCH_TARGET} PRIVATE ZP_BENCH_RESOURCES="${CMAKE_SOURCE_DIR}/resources")
