# Conventions that turn folders into targets, so that adding a source, test or benchmark file needs no
# CMake edit:
#  - src/common/<kernel>/**.cpp             -> zp_kernels (static, no Qt)
#  - every other src/**.cpp but src/app/main.cpp -> zp_lib (static, Qt)
#  - tests/<dir>/*Test.cpp                 -> one GoogleTest program per folder, run offscreen
#  - tests/<dir>/*GlTest.cpp               -> one GoogleTest program per folder, run on a real (Xvfb) display
#  - bench/*.cpp                           -> one Google Benchmark program per file

# Test programs run whole, one process per program or per shard of it (GoogleTest's own sharding), not one
# per test case: starting Qt and a data folder for each of 1,500 cases cost more than most cases do. A
# failing shard's output names its failing cases.
#
# zp_add_test_program(NAME <target> SOURCES <files> LIBS <libs> [PCH <target>] [PLAN <shards> <seconds>] [GL])
function(zp_add_test_program)
  cmake_parse_arguments(T "GL" "NAME;PCH" "SOURCES;LIBS;PLAN" ${ARGN})
  set(T_SHARDS 1)
  set(cost 1)
  if(T_PLAN)
    list(GET T_PLAN 0 T_SHARDS)
    list(GET T_PLAN 1 seconds)
    math(EXPR cost "${seconds} / ${T_SHARDS}")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${ZP_TEST_DEPS})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${T_NAME} PRIVATE ${ZP_TEST_CODE_OPTIONS})
  if(T_PCH)
    target_precompile_headers(${T_NAME} REUSE_FROM ${T_PCH})
  endif()
  if(T_GL)
    set(platform xcb)
  else()
    set(platform offscreen)
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE ${last})
    if(T_SHARDS EQUAL 1)
      set(test_name ${T_NAME})
    else()
      set(test_name ${T_NAME}:${i})
    endif()
    add_test(NAME ${test_name} COMMAND ${T_NAME} --gtest_brief=1)
    set_tests_properties(${test_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=${platform};LIBGL_ALWAYS_SOFTWARE=1;ZP_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}"
      COST ${cost}
      TIMEOUT 1200)
  endforeach()
endfunction()
