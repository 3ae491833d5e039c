# Shared helpers for the project's libraries and their tests.

# kestrulan_library(NAME DIR) - a static library from DIR/src/**/*.cpp with
# public headers in DIR/include. An empty library gets a placeholder source.
function(kestrulan_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp)
    file(WRITE ${placeholder} "// ${name} has no sources yet.\n")
    set(sources ${placeholder})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endfunction()

# The time limit of every test, in seconds (CTest's own default).
set(KESTRULAN_TEST_LIMIT_SECONDS 1500)

# kestrulan_tests(NAME LIBS...) - one GoogleTest program from tests/*.cpp,
# its tests registered with CTest under the label NAME (so that
# `ctest -L NAME` runs one program's tests). Tests run with the tests folder as
# the KESTRULAN_TEST_DATA environment variable so fixtures can be found
# (an environment variable, not a compile definition, so that objects
# compiled in different checkouts share the compiler cache).
function(kestrulan_tests name)
  if(NOT KESTRULAN_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
    ${PROJECT_SOURCE_DIR}/testing/include)
  # The waits of a test know its time limit and give up just before it.
  target_compile_definitions(${name} PRIVATE
    KESTRULAN_TEST_LIMIT_SECONDS=${KESTRULAN_TEST_LIMIT_SECONDS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KESTRULAN_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
               LABELS ${name} TIMEOUT ${KESTRULAN_TEST_LIMIT_SECONDS})
endfunction()
