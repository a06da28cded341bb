# The laser benchmark compares the section scan against CGAL's mesh slicer (header-only).
find_package(CGAL REQUIRED)
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE CGAL::CGAL)
