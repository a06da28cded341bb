# The mesh repair benchmark repairs the generated test scans (tests/common/ZpScanMeshes.h).
target_include_directories(${ZP_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
