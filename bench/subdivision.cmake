# The subdivision benchmark compares against OpenSubdiv's CPU refiner, used here and nowhere in the program.
# Debian's CMake config for it names static libraries the package does not ship, so look for the header
# and the shared library directly.
find_path(ZP_OSD_INCLUDE_DIR opensubdiv/far/topologyRefiner.h REQUIRED)
find_library(ZP_OSD_CPU_LIBRARY osdCPU REQUIRED)
target_include_directories(${ZP_BENCH_TARGET} PRIVATE ${ZP_OSD_INCLUDE_DIR})
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE ${ZP_OSD_CPU_LIBRARY})
