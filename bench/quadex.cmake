# The quad extraction benchmark runs on the parametrised meshes the quad extraction tests are built on.
target_include_directories(${ZP_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/quadex)
target_sources(${ZP_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/quadex/ZpQuadexTestMeshes.cpp)
