# The scan opening benchmark imports the same file with assimp.
find_package(assimp REQUIRED)
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE assimp::assimp)
