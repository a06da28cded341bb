# The mesh file benchmark imports the same OBJ with assimp.
find_package(assimp REQUIRED)
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE assimp::assimp)
