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
# Source files are compiled in batches, several to a translation unit: most of a file's compile time goes to
# the headers and template code it shares with its neighbours (the same Eigen, Qt and GoogleTest
# instantiations, their debug information), so a batch of four costs little more than its largest file. A
# file's batch follows from a hash of its name, so adding a file usually changes one batch only. Files that
# define a same name at file scope (a helper in an anonymous namespace, a fixture, a constant) are never put
# in one batch, so that each file keeps its own helpers; nor are two files with different file-scope
# using-directives or using-declarations, which reach every file after them in the batch, and such files come
# last in their batch (files with the same using lines may share one: each adds nothing the next one's own
# lines do not). A file that defines a macro or sets a pragma (which would reach the files after it, or miss a header
# an earlier file included first), declares a QObject (its moc output is included by name) or has compile
# properties of its own is compiled on its own.
# ZP_TEST_BATCH=1 (test files), ZP_LIB_BATCH=1 (the application library's sources) and ZP_KERNEL_BATCH=1 (the
# kernels') compile each file on its own.
# Eight to a batch rather than four: built cold on one loaded machine, the application library's sources took
# 559 CPU seconds in 43 units against 634 in 76, six window test programs' files 192 in 20 against 218 in 30,
# some 12 % of the cold build; an edit recompiles a larger batch, which a smaller ZP_*_BATCH in a
# developer's own build folder trades back.
set(ZP_TEST_BATCH 8 CACHE STRING "Test files compiled together in one translation unit (1: one file each)")
set(ZP_LIB_BATCH 8 CACHE STRING "Library source files compiled together in one translation unit (1: one file each)")
# Not so the kernels (src/common), whose files each instantiate templates of their own at -O2: built cold at
# eight, their objects took as long as at four on a machine otherwise some 20 % faster.
set(ZP_KERNEL_BATCH 4 CACHE STRING "Kernel source files compiled together in one translation unit (1: one file each)")

# The names a source file declares at file scope (the code style starts those in the first column),
# generously: a name too many only keeps two files apart.
function(zp_file_scope_names file out)
  file(STRINGS ${file} lines REGEX "^[A-Za-z_]")
  set(names "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[A-Za-z_]" OR
       line MATCHES "^(TEST|TYPED_TEST|INSTANTIATE_|REGISTER_|namespace|template|return|static_assert)")
      continue()
    endif()
    # A member or a namespace's function defined out of its class (Type::name(...)) declares no file-scope
    # name.
    if(line MATCHES "^[^(=]*::~?(operator *[^ (]+|[A-Za-z_][A-Za-z_0-9]*) *\\(")
      continue()
    endif()
    # A using-directive or using-declaration reaches every file after it in the batch: a batch holds only
    # files with the same using lines among such files, compiled last.
    if(line MATCHES "^using namespace")
      list(APPEND names "using namespace")
    elseif(line MATCHES "^using +[A-Za-z_0-9:]*::([A-Za-z_][A-Za-z_0-9]*) *;")
      list(APPEND names "using namespace" ${CMAKE_MATCH_1})
    elseif(line MATCHES "^(enum class|enum struct|class|struct|union|enum) +([A-Za-z_][A-Za-z_0-9]*)")
      list(APPEND names ${CMAKE_MATCH_2})
    elseif(line MATCHES "^using +([A-Za-z_][A-Za-z_0-9]*) *=")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "(operator *[^ (]+) *\\(")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(line MATCHES "([A-Za-z_][A-Za-z_0-9]*) *[(=[{]")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Whether a source file must be compiled on its own (see above).
function(zp_source_stands_alone file out)
  set(alone FALSE)
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS)
    get_source_file_property(value ${file} ${property})
    if(value)
      set(alone TRUE)
    endif()
  endforeach()
  file(STRINGS ${file} own REGEX "^[ \t]*#[ \t]*(define|undef|pragma)|Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc\"")
  if(own)
    set(alone TRUE)
  endif()
  set(${out} ${alone} PARENT_SCOPE)
endfunction()

# zp_batch_sources(<name> <folder> <files per batch> <heading> <out> <files>...): <out> lists the sources that
# compile <files>, some of them batch files made under the current binary folder as batches/<name>_<n>.cpp.
# Batch files include their files relative to <folder> (an include folder of the target), so that a batch
# reads the same in every clone and the compiler cache serves it; <heading> is their first line.
function(zp_batch_sources name folder size heading out)
  set(batched "")
  set(sources "")
  foreach(f ${ARGN})
    zp_source_stands_alone(${f} alone)
    if(alone)
      list(APPEND sources ${f})
    else()
      list(APPEND batched ${f})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(size LESS 2 OR count LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  math(EXPR hashed "(${count} + ${size} - 1) / ${size}")
  math(EXPR largest "2 * ${size}")
  set(batches ${hashed})
  foreach(f ${batched})
    file(RELATIVE_PATH rel ${folder} ${f})
    zp_file_scope_names(${f} names)
    # Its using lines, as written: files whose using lines are the same may share a batch, since each one's
    # lines then add nothing to the files after it that those files do not add themselves. The names those
    # lines declare are then no clash either.
    set(using_lines "")
    set(using_names "")
    if("using namespace" IN_LIST names)
      file(STRINGS ${f} lines REGEX "^using +[A-Za-z_0-9: ]+;")
      set(using_names "using namespace")
      foreach(line IN LISTS lines)
        # Without its semicolon, which would split the list.
        string(REGEX REPLACE " *;.*$" "" line "${line}")
        string(REGEX REPLACE " +" " " line "${line}")
        list(APPEND using_lines "${line}")
        if(line MATCHES "^using [A-Za-z_0-9:]*::([A-Za-z_][A-Za-z_0-9]*)$")
          list(APPEND using_names ${CMAKE_MATCH_1})
        endif()
      endforeach()
      list(SORT using_lines)
      list(REMOVE_DUPLICATES using_lines)
    endif()
    string(MD5 hash "${rel}")
    string(SUBSTRING "${hash}" 0 6 hash)
    math(EXPR first "0x${hash} % ${hashed}")
    # The file's own batch, else the next one that shares none of its names and has room, else a new one.
    set(chosen "")
    math(EXPR last "${batches} - 1")
    foreach(k RANGE ${last})
      if(k LESS hashed)
        math(EXPR b "(${first} + ${k}) % ${hashed}")
      else()
        set(b ${k})
      endif()
      list(LENGTH files_${b} size_${b})
      list(LENGTH using_${b} using_size_${b})
      math(EXPR used "${size_${b}} + ${using_size_${b}}")
      if(NOT used LESS largest)
        continue()
      endif()
      set(shared_using FALSE)
      if(using_lines AND using_${b} AND "${using_lines}" STREQUAL "${using_lines_${b}}")
        set(shared_using TRUE)
      endif()
      set(clash FALSE)
      foreach(n IN LISTS names)
        if(shared_using AND n IN_LIST using_names)
          continue()
        endif()
        if(n IN_LIST names_${b})
          set(clash TRUE)
          break()
        endif()
      endforeach()
      if(NOT clash)
        set(chosen ${b})
        break()
      endif()
    endforeach()
    if(chosen STREQUAL "")
      set(chosen ${batches})
      math(EXPR batches "${batches} + 1")
    endif()
    if("using namespace" IN_LIST names)
      list(APPEND using_${chosen} ${rel})
      set(using_lines_${chosen} "${using_lines}")
    else()
      list(APPEND files_${chosen} ${rel})
    endif()
    list(APPEND names_${chosen} ${names})
  endforeach()
  math(EXPR last "${batches} - 1")
  foreach(b RANGE ${last})
    set(batch ${files_${b}} ${using_${b}})
    list(LENGTH batch n)
    if(n EQUAL 0)
      continue()
    elseif(n EQUAL 1)
      list(APPEND sources ${folder}/${batch})
      continue()
    endif()
    set(content "${heading}\n")
    foreach(rel ${batch})
      string(APPEND content "#include \"${rel}\"\n")
    endforeach()
    set(path ${CMAKE_CURRENT_BINARY_DIR}/batches/${name}_${b}.cpp)
    set(old "")
    if(EXISTS ${path})
      file(READ ${path} old)
    endif()
    # Rewritten only when it changes: a new time stamp alone would rebuild the batch.
    if(NOT old STREQUAL content)
      file(WRITE ${path} "${content}")
    endif()
    list(APPEND sources ${path})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Test files are batched with the test files of their program, included relative to tests/ (an include
# folder of every test program); the program's other sources are compiled on their own.
function(zp_batch_test_sources name out)
  set(tests ${ARGN})
  list(FILTER tests INCLUDE REGEX "Test\\.cpp$")
  set(others ${ARGN})
  list(FILTER others EXCLUDE REGEX "Test\\.cpp$")
  zp_batch_sources(${name} ${CMAKE_SOURCE_DIR}/tests ${ZP_TEST_BATCH}
                   "// Test files compiled together (cmake/ZpTargets.cmake)." sources ${tests})
  set(${out} ${sources} ${others} PARENT_SCOPE)
endfunction()

# zp_add_test_program(NAME <target> SOURCES <files> LIBS <libs> [PCH <target>] [PLAN <shards> <seconds>]
#                     [OPTIONS <compile options>] [GL])
function(zp_add_test_program)
  cmake_parse_arguments(T "GL" "NAME;PCH" "SOURCES;LIBS;PLAN;OPTIONS" ${ARGN})
  set(T_SHARDS 1)
  set(cost 1)
  if(T_PLAN)
    list(GET T_PLAN 0 T_SHARDS)
    list(GET T_PLAN 1 seconds)
    math(EXPR cost "${seconds} / ${T_SHARDS}")
  endif()
  zp_batch_test_sources(${T_NAME} T_SOURCES ${T_SOURCES})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${ZP_TEST_DEPS})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${T_NAME} PRIVATE ${T_OPTIONS})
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
