# The matrix-mesh writer benchmark compares against assimp's exporters, used here and in the FBX bridge only.
find_package(assimp REQUIRED)
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE assimp::assimp)
