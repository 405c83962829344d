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

# talven_library(name [DEPS libs...])
# Builds every *.cpp of the calling folder that is not a test or fuzz target
# into one static library.
function(talven_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|fuzz|main)\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TALVEN_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# talven_uses_window_layer(result libs) — whether any of libs is the window
# layer (pm) or links it, directly or through others.
function(talven_uses_window_layer result libs)
  set(found FALSE)
  foreach(lib ${libs})
    if(lib STREQUAL "pm")
      set(found TRUE)
    elseif(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(deps ${lib} LINK_LIBRARIES)
      endif()
      if(deps)
        talven_uses_window_layer(inner "${deps}")
        if(inner)
          set(found TRUE)
        endif()
      endif()
    endif()
    if(found)
      break()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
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

# talven_tests(name [DEPS libs...]) — one test binary per folder from its
# *_test.cpp files; every test case runs in a process of its own. A test
# binary whose DEPS reach the window layer (pm) also links its Qt side
# (talven-window), once that exists.
function(talven_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT TALVEN_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${TALVEN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  # Tests of what uses the window layer may look into its Qt side, so they
  # link it.
  talven_uses_window_layer(uses "${ARG_DEPS}")
  if(uses AND TARGET talven-window)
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
