# The laser benchmark compares the section scan against CGAL's mesh slicer (header-only), which is kept in
# a translation unit of its own: CGAL's headers are the slowest of the build to parse. It needs none of the
# application's precompiled headers.
find_package(CGAL REQUIRED)
target_sources(${ZP_BENCH_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/laser/ZpCgalSlicer.cpp)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/laser/ZpCgalSlicer.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE CGAL::CGAL)
