# kestrova_add_test(<name> SOURCES <files...> LIBRARIES <targets...>
#                   [DEFINITIONS <definitions...>])
#
# One GoogleTest executable per library folder. Every test it holds carries a
# CTest label named after that folder, so `ctest -L engine-protocol` runs one
# library's tests.
#
# Most of a test file's compile is GoogleTest's and the standard library's
# headers, parsed again for every file, so each test program is built as a
# unity build: batches of its files compiled as one translation unit. The
# files of one program therefore share their namespaces: a name a test file
# defines outside its tests (in an anonymous namespace too) must be its own
# within the program or come from a shared test header, and a using-directive
# or a macro reaches the files after it (#undef a file's own macros at its
# end). Off builds every file on its own.
option(KESTROVA_UNITY_TESTS "Build each test program from batches of its files" ON)
# 16 puts every current program into a single batch (the largest has 12
# files) and still splits a program that grows much larger, whose single
# batch would be the last file a two-core build waits on.
set(KESTROVA_UNITY_TEST_BATCH 16 CACHE STRING "Test files per unity batch (0: the whole program)")

if(KESTROVA_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(kestrova_add_test name)
  if(NOT KESTROVA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
  # Tests live in <library>/tests; the label is the library's folder.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  add_executable(${name} ${ARG_SOURCES})
  # A test's own code is built for a quick build: line tables are all a
  # failing test's stack needs, and optimising test bodies buys nothing. The
  # libraries under test keep the variant's flags.
  target_compile_options(${name} PRIVATE -g1 $<IF:$<CONFIG:RelWithDebInfo>,-O1,-O0>)
  if(KESTROVA_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTROVA_UNITY_TEST_BATCH})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  # Tests reach their library's internals by path from the project root.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # Photos made by tools/fetch-sample-photos, for tests on real images.
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${folder}
      ENVIRONMENT KESTROVA_SAMPLE_PHOTOS=${PROJECT_SOURCE_DIR}/build/sample-photos
    DISCOVERY_TIMEOUT 60)
endfunction()
