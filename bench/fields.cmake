# The field benchmark builds its sphere with the generated test meshes.
target_include_directories(${ZP_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
