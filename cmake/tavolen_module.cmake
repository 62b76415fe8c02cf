# tavolen_module(<target> [DIRECTORY <dir>] [RECURSE] [TEST_SHARDS <n>]
#                [DEPENDS <libs>...] [TEST_DEPENDS <libs>...])
#
# One library per source directory: every .cpp in the directory (and, with
# RECURSE, in its subdirectories, for a library grouped by area) is compiled
# into the static library <target>, except *_test.cpp (gathered into the test
# program <target>_test, registered with CTest) and *_bench.cpp (gathered into
# the benchmark program <target>_bench, not part of the test run). A long test
# program may be split into TEST_SHARDS CTest tests that run side by side.
# Headers are included from the repository root: "protocol/request_id.h".
function(tavolen_module target)
  cmake_parse_arguments(ARG "RECURSE" "DIRECTORY;TEST_SHARDS" "DEPENDS;TEST_DEPENDS" ${ARGN})
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()

  if(ARG_RECURSE)
    file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp)
  else()
    file(GLOB all_sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp)
  endif()
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "_(test|bench)\\.cpp$")
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  set(benches ${all_sources})
  list(FILTER benches INCLUDE REGEX "_bench\\.cpp$")

  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} ${ARG_DEPENDS})
  if(sources)
    tavolen_warnings(${target})
    tavolen_unity_build(${target} ${TAVOLEN_UNITY_LIBRARIES} ${TAVOLEN_UNITY_LIBRARY_BATCH_SIZE})
  endif()

  if(tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target} ${ARG_TEST_DEPENDS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    tavolen_warnings(${target}_test)
    tavolen_unity_build(${target}_test ${TAVOLEN_UNITY_TESTS} ${TAVOLEN_UNITY_BATCH_SIZE})
    tavolen_test_program_sanitizers(${target}_test)
    tavolen_add_test_program(${target}_test ${ARG_TEST_SHARDS})
  endif()

  if(benches AND TAVOLEN_BUILD_BENCHMARKS)
    add_executable(${target}_bench ${benches})
    target_link_libraries(${target}_bench PRIVATE ${target} ${ARG_TEST_DEPENDS}
                          benchmark::benchmark benchmark::benchmark_main)
    tavolen_warnings(${target}_bench)
  endif()
endfunction()

# The files of a library (in batches of TAVOLEN_UNITY_LIBRARY_BATCH_SIZE) and
# of a test program (TAVOLEN_UNITY_BATCH_SIZE) are compiled a few at a time,
# each batch as one translation unit: most of a file's compile time is the
# headers it shares with its neighbours (JSON, Asio, the standard library,
# the test framework) and the templates they instantiate, so a batch costs
# little more than one file. Names a file keeps to itself (in an unnamed
# namespace) must therefore differ between the files of one library or
# program. TAVOLEN_UNITY_LIBRARIES=OFF / TAVOLEN_UNITY_TESTS=OFF compile every
# file on its own.
function(tavolen_unity_build target enabled batch_size)
  if(NOT enabled)
    return()
  endif()
  # The batches are written here rather than by CMake's UNITY_BUILD, whose
  # batch files include each source by its absolute path: with paths relative
  # to the repository root (found through the include directory), a batch has
  # the same text in every clone, so ccache shares it between clones and
  # worktrees in other folders.
  get_target_property(all_sources ${target} SOURCES)
  set(cpp_sources)
  foreach(source ${all_sources})
    if(source MATCHES "\\.cpp$")
      get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND cpp_sources ${absolute})
    endif()
  endforeach()
  list(SORT cpp_sources)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(batch_index 0)
  set(batch_text "")
  set(batch_count 0)
  set(batches)
  foreach(source ${cpp_sources})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(APPEND batch_text "#include \"${relative}\"\n")
    set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR batch_count "${batch_count} + 1")
    if(batch_count EQUAL batch_size)
      tavolen_write_batch(${batch_dir}/batch_${batch_index}.cpp "${batch_text}")
      list(APPEND batches ${batch_dir}/batch_${batch_index}.cpp)
      math(EXPR batch_index "${batch_index} + 1")
      set(batch_text "")
      set(batch_count 0)
    endif()
  endforeach()
  if(batch_count GREATER 0)
    tavolen_write_batch(${batch_dir}/batch_${batch_index}.cpp "${batch_text}")
    list(APPEND batches ${batch_dir}/batch_${batch_index}.cpp)
  endif()
  target_sources(${target} PRIVATE ${batches})
  # g++ takes a file included into a batch for a header, and then warns of
  # every template (a coroutine frame, say) instantiated with the file's
  # local type, as if the file could be included twice.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# Writes a batch file only when its text changed, so that reconfiguring does
# not make ninja rebuild batches whose files stayed the same.
function(tavolen_write_batch path text)
  set(content "// Generated by cmake/tavolen_module.cmake: one translation unit of several files.\n${text}")
  if(EXISTS ${path})
    file(READ ${path} existing)
    if(existing STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# In the instrumented build, a test program's own files are checked by
# AddressSanitizer only: UndefinedBehaviorSanitizer's checks more than double
# the compile time of a test file, and the code under test (every library)
# keeps both. Template and inline code a test file instantiates may then be
# linked in that file's copy, without the undefined-behaviour checks.
function(tavolen_test_program_sanitizers program)
  if(TAVOLEN_SANITIZE)
    target_compile_options(${program} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# Our own code builds without warnings: every warning is an error.
function(tavolen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Registers a whole test program as one CTest test: one process per program
# rather than per test case, since each process pays for loading the shared
# libraries. The program prints every test's name and result (shown with
# --output-on-failure, or with --verbose for passing runs too).
# With a shard count, the program's test cases are dealt (by gtest's own
# sharding) over that many CTest tests named <program>/<index>.
function(tavolen_add_test_program program)
  set(shards 1)
  if(ARGC GREATER 1 AND ARGV1)
    set(shards ${ARGV1})
  endif()
  if(shards EQUAL 1)
    add_test(NAME ${program} COMMAND ${program} --gtest_color=no
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(${program} PROPERTIES TIMEOUT 600)
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${program}/${index} COMMAND ${program} --gtest_color=no
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(${program}/${index} PROPERTIES TIMEOUT 600
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# Adds every immediate subdirectory of the current directory that has its own
# CMakeLists.txt, so a new module needs no edit of its parent.
function(tavolen_add_module_directories)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
