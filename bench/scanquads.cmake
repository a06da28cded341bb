# The scan benchmark builds its dirty scans and runs the parametrisation path with the test fixtures.
target_include_directories(${ZP_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
