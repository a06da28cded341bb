# The remesh feature benchmark builds its scans with the generated test scans (tests/common/ZpScanMeshes.h)
# and runs the peer remesher as a separate program when it has been built (benchmarks only).
target_include_directories(${ZP_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
