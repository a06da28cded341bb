# The FBX benchmark reads the same file with assimp in its own process.
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE PkgConfig::ASSIMP)
