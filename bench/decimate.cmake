# The decimation benchmark compares against meshoptimizer's simplifier and OpenMesh's decimater, used
# here and nowhere in the program.
find_package(meshoptimizer REQUIRED)
find_package(OpenMesh REQUIRED)
target_link_libraries(${ZP_BENCH_TARGET} PRIVATE meshoptimizer::meshoptimizer OpenMeshTools OpenMeshCore)
target_compile_definitions(${ZP_BENCH_TARGET} PRIVATE _USE_MATH_DEFINES)
