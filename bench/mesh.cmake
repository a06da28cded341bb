# The editable mesh benchmark builds the same grids with OpenMesh's polygon mesh, used here only.
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE OpenMeshCore)
