# The long-jobs benchmark builds its scans with the test generators and runs the program with the panel
# forms from the source resources.
target_include_directories(${ZP_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${ZP_BENCH_TARGET} PRIVATE ZP_BENCH_RESOURCES="${CMAKE_SOURCE_DIR}/resources")
