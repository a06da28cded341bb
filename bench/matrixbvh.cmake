# The matrix-mesh hierarchy benchmark compares its line queries against Embree.
find_package(embree 3 REQUIRED)
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE embree)
