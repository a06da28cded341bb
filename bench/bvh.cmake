# The hierarchy benchmark compares against Embree, used here and nowhere in the program.
find_package(embree 3 REQUIRED)
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE embree)
