# Every third-party package of the build, found in one place. Adding a package is one line in the
# matching list below (and its Debian package in scripts/install-deps.sh).
#   ZP_KERNEL_DEPS: window-free geometry kernels under src/common/<kernel>/.
#   ZP_APP_DEPS:    the application library (everything else under src/).
#   ZP_TEST_DEPS / ZP_BENCH_DEPS: test and benchmark programs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets OpenGL Network UiTools OpenGLExtensions)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(TBB REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(ZLIB REQUIRED)
find_package(TIFF REQUIRED)
# The kernels read libtiff's types through its header; only the TIFF module links the library
# (src/CMakeLists.txt).
add_library(zp_tiff_headers INTERFACE)
target_include_directories(zp_tiff_headers SYSTEM INTERFACE ${TIFF_INCLUDE_DIRS})
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
# FBX: the reader program and the writer module link it (src/CMakeLists.txt), the program itself does not;
# tests and benchmarks read the written files back with it.
pkg_check_modules(ASSIMP REQUIRED IMPORTED_TARGET assimp)
# Patch patterns: the patch mesh (OpenMesh) and its integer programs (lp_solve, and CBC, which only the CBC
# module links: src/CMakeLists.txt).
find_package(OpenMesh REQUIRED)
pkg_check_modules(CBC REQUIRED IMPORTED_TARGET cbc)
find_path(LPSOLVE_INCLUDE_DIR lpsolve/lp_lib.h REQUIRED)
find_library(LPSOLVE_LIBRARY NAMES lpsolve55_pic lpsolve55 REQUIRED)
find_library(COLAMD_LIBRARY NAMES colamd REQUIRED)
add_library(zp_lpsolve INTERFACE)
target_include_directories(zp_lpsolve INTERFACE ${LPSOLVE_INCLUDE_DIR})
target_link_libraries(zp_lpsolve INTERFACE ${LPSOLVE_LIBRARY} ${COLAMD_LIBRARY} ${CMAKE_DL_LIBS})

# Sparse Cholesky of the parametrisation (CHOLMOD); its dense kernels come from whichever BLAS the system
# provides (OpenBLAS in scripts/install-deps.sh).
# The kernels read CHOLMOD's structures through its header (zp_cholmod); only the sparse factorisation module
# links the library (zp_cholmod_library, src/CMakeLists.txt).
find_path(CHOLMOD_INCLUDE_DIR suitesparse/cholmod.h REQUIRED)
find_library(CHOLMOD_LIBRARY NAMES cholmod REQUIRED)
add_library(zp_cholmod INTERFACE)
target_include_directories(zp_cholmod SYSTEM INTERFACE ${CHOLMOD_INCLUDE_DIR})
add_library(zp_cholmod_library INTERFACE)
# OpenMP's runtime (which CHOLMOD uses) is told to keep CHOLMOD serial.
target_link_libraries(zp_cholmod_library INTERFACE zp_cholmod ${CHOLMOD_LIBRARY} gomp)

# Signed-distance volumes (the glue feature), linked by the volume module only (src/CMakeLists.txt). The
# library links its own dependencies; its headers need Imath's half type, which they include themselves.
find_path(OPENVDB_INCLUDE_DIR openvdb/openvdb.h REQUIRED)
find_library(OPENVDB_LIBRARY NAMES openvdb REQUIRED)
add_library(zp_openvdb INTERFACE)
target_include_directories(zp_openvdb SYSTEM INTERFACE ${OPENVDB_INCLUDE_DIR})
target_link_libraries(zp_openvdb INTERFACE ${OPENVDB_LIBRARY})

set(ZP_KERNEL_DEPS
  Eigen3::Eigen
  TBB::tbb
  Threads::Threads
  zp_tiff_headers
  OpenMeshCore
  zp_lpsolve
  zp_cholmod
)

set(ZP_APP_DEPS
  Qt5::Core Qt5::Gui Qt5::Widgets Qt5::OpenGL Qt5::UiTools Qt5::OpenGLExtensions
  OpenGL::GL OpenGL::GLU
  PkgConfig::TINYXML
  PkgConfig::TINYXML2
  ZLIB::ZLIB
)

if(ZP_BUILD_TESTS OR ZP_BUILD_BENCH)
  find_package(GTest REQUIRED)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  # Qt's test module puts the build folder's absolute path in a definition on every test file (for
  # QFINDTESTDATA, which no test uses): it would keep the compiler cache from serving a build of the same
  # code in another folder.
  get_target_property(zp_qt_test_definitions Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER zp_qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
  set_target_properties(Qt5::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${zp_qt_test_definitions}")
endif()
# Tests read the written FBX and TIFF files back, and serve the update check, with the libraries the program
# loads as modules.
set(ZP_TEST_DEPS GTest::gtest GTest::gmock Qt5::Test PkgConfig::ASSIMP TIFF::TIFF Qt5::Network)

if(ZP_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
set(ZP_BENCH_DEPS benchmark::benchmark)
