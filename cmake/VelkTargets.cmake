# Shared precompiled headers: nlohmann/json for every library, GoogleTest besides for every test.
# Built once per configuration and reused, so no translation unit parses those headers again.
add_library(velk_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_empty.cpp)
target_link_libraries(velk_pch PRIVATE nlohmann_json::nlohmann_json)
target_precompile_headers(velk_pch PRIVATE <nlohmann/json.hpp> <string> <vector> <map> <optional>
                          <functional> <memory> <filesystem>)
# Test code itself is compiled without optimisation in the release tree: it halves the cost of the
# heaviest translation units, while the libraries under test keep the release flags. The shared test
# header takes the same flag, or the compiler would refuse it.
set(VELK_TEST_CODE_OPTIONS $<$<CONFIG:Release>:-O0>)
if(VELK_TESTS)
  add_library(velk_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_empty.cpp)
  target_link_libraries(velk_test_pch PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  target_compile_options(velk_test_pch PRIVATE ${VELK_TEST_CODE_OPTIONS})
  target_precompile_headers(velk_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
                            <string> <vector> <map> <optional> <functional> <memory> <filesystem>)
endif()

# Aggregate targets, so that a configuration builds only what it runs: velk_tests (every test
# executable and what the tests start), velk_benchmarks, velk_fuzzers. The default target
# builds everything the configuration enables.
add_custom_target(velk_tests)
add_custom_target(velk_benchmarks)
add_custom_target(velk_fuzzers)

# velk_library(<name> [DEPS <targets...>])
#   A static library from every *.cpp of the calling directory (not recursive).
#   Headers are included by their path from the repository root: #include "base/json/value.hpp".
function(velk_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # Header-only for now.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${name} REUSE_FROM velk_pch)
endfunction()

# velk_test(<name> [DEPS <targets...>])
#   One GoogleTest executable from every *.cpp of the calling directory, registered with CTest
#   as one test that runs the whole executable in one process (labelled <name>): starting a
#   process per case costs more than most cases. GTEST_FILTER in the environment narrows a run.
#   Tests run with the test's build directory as working directory; fixtures are found
#   through VELK_SOURCE_DIR. The velk_tests target builds every test executable and what the
#   tests run.
function(velk_test name)
  if(NOT VELK_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${VELK_TEST_CODE_OPTIONS})
  if(TARGET velk_test_pch)
    target_precompile_headers(${name} REUSE_FROM velk_test_pch)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS ${name} TIMEOUT 900)
  add_dependencies(velk_tests ${name})
endfunction()

# velk_bench(<name> <source> [DEPS <targets...>])
function(velk_bench name source)
  if(NOT VELK_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE VELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(velk_benchmarks ${name})
endfunction()

# velk_fuzz(<name> <source> [DEPS <targets...>])
function(velk_fuzz name source)
  if(NOT VELK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(velk_fuzzers ${name})
endfunction()

# Subdirectories that exist get added; a module directory lists its own children.
function(velk_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
