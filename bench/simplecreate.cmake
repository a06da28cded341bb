# The create benchmark makes the same single edits with OpenMesh's polygon mesh, used here only.
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE OpenMeshCore)
