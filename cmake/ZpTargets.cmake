# Conventions that turn folders into targets, so that adding a source, test or benchmark file needs no
# CMake edit:
#  - src/common/<kernel>/**.cpp             -> zp_kernels (static, no Qt)
#  - every other src/**.cpp but src/app/main.cpp -> zp_lib (static, Qt)
#  - tests/<dir>/*Test.cpp                 -> one GoogleTest program per folder, run offscreen
#  - tests/<dir>/*GlTest.cpp               -> one GoogleTest program per folder, run on a real (Xvfb) display
#  - bench/*.cpp                           -> one Google Benchmark program per file

# zp_add_test_program(NAME <target> SOURCES <files> LIBS <libs> [GL])
function(zp_add_test_program)
  cmake_parse_arguments(T "GL" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${ZP_TEST_DEPS})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(T_GL)
    set(platform xcb)
  else()
    set(platform offscreen)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=${platform};LIBGL_ALWAYS_SOFTWARE=1;ZP_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
      TIMEOUT 600)
endfunction()
