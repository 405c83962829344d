# Shared build rules: warnings, sanitizers and the library/test pattern that
# every folder follows (name.h, name.cpp, name_test.cpp side by side).

set(TALVEN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Wunused -Woverloaded-virtual
    -Wimplicit-fallthrough -Werror
    # GCC 12 reports false overlaps inside std::string at -O3.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

if(TALVEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The narrowing warnings a folder takes on once its code is clean of them
# (CONVERSIONS in talven_library, talven_testing and talven_tests): every
# conversion that may lose a value or its sign is written out, with its
# check.
set(TALVEN_CONVERSION_WARNINGS -Wconversion -Wsign-conversion)

# talven_warnings(target conversions) — the project's warnings on the
# target's own sources, and the narrowing ones when conversions is true.
function(talven_warnings target conversions)
  target_compile_options(${target} PRIVATE ${TALVEN_WARNINGS})
  if(conversions)
    target_compile_options(${target} PRIVATE ${TALVEN_CONVERSION_WARNINGS})
  endif()
endfunction()

# talven_static(name conversions SOURCES files... [DEPS libs...]
# [EXCLUDE_FROM_ALL]) — a static library of the sources that passes the top
# of the tree and its DEPS on to whatever links it.
function(talven_static name conversions)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "" "SOURCES;DEPS" ${ARGN})
  set(exclude)
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_library(${name} STATIC ${exclude} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  talven_warnings(${name} ${conversions})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# talven_library(name [CONVERSIONS] [DEPS libs...])
# Builds every *.cpp of the calling folder that is not a test or fuzz target
# into one static library.
function(talven_library name)
  cmake_parse_arguments(ARG "CONVERSIONS" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|fuzz|main)\\.cpp$")
  talven_static(${name} ${ARG_CONVERSIONS} SOURCES ${sources} DEPS ${ARG_DEPS})
endfunction()

# talven_testing(name [GTEST] [CONVERSIONS] [DEPS libs...]) — the calling
# folder's testing/ helpers as a small library that test programs,
# benchmarks and fuzzers link: a static library of its *.cpp (an interface
# library when it holds only headers), built only for a program that links
# it. GTEST: its fixtures build on GoogleTest, so it exists only in a build
# with the tests.
function(talven_testing name)
  cmake_parse_arguments(ARG "GTEST;CONVERSIONS" "" "DEPS" ${ARGN})
  if(ARG_GTEST)
    if(NOT TALVEN_TESTS)
      return()
    endif()
    list(APPEND ARG_DEPS GTest::gtest)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  talven_static(${name} ${ARG_CONVERSIONS} SOURCES ${sources} DEPS ${ARG_DEPS} EXCLUDE_FROM_ALL)
endfunction()

# talven_bench(name SOURCES files... [DEPS libs...] [RUNS_COMMANDS]) — one
# benchmark program, built with the project's warnings. One whose makes run
# commands (RUNS_COMMANDS) has cmd built first, when this build has cmd.
function(talven_bench name)
  cmake_parse_arguments(ARG "RUNS_COMMANDS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TALVEN_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
  if(ARG_RUNS_COMMANDS AND TARGET cmd)
    add_dependencies(${name} cmd)
  endif()
endfunction()

# talven_tests(name [WINDOWS] [CONVERSIONS] [DEPS libs...]) — one test
# binary per folder from its *_test.cpp files and those of its testing/
# helpers; every test case runs in a process of its own. WINDOWS: its tests
# start the window layer and may look into its Qt side, so the binary links
# that side (talven-window) when this build has it.
function(talven_tests name)
  cmake_parse_arguments(ARG "WINDOWS;CONVERSIONS" "" "DEPS" ${ARGN})
  if(NOT TALVEN_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/testing/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  talven_warnings(${name} ${ARG_CONVERSIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  if(ARG_WINDOWS AND TARGET talven-window)
    target_link_libraries(${name} PRIVATE talven-window)
  endif()
  # A parameterised case is named by its generator (or its index), never
  # by the bytes of its parameter.
  # The window tests see only the fonts a fresh machine has after
  # scripts/install-deps, whatever else this machine has.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 120
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       ENVIRONMENT_MODIFICATION
                       "FONTCONFIG_FILE=set:${CMAKE_SOURCE_DIR}/cmake/test_fonts.conf")
endfunction()
