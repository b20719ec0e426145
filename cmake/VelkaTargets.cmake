# Helpers that keep every folder's target built the same way.

function(velka_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(VELKA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# velka_folder(NAME [DIR path] [RECURSE] DEPS ...): a static library `velka_NAME`
# made of every .cpp in src/DIR (DIR defaults to NAME), and of its sub-folders
# with RECURSE. A folder with no sources yet is an interface library, so upper
# folders can already name it.
function(velka_folder name)
  cmake_parse_arguments(ARG "RECURSE" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${name})
  endif()
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${ARG_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${ARG_DIR}/*.cpp)
  endif()
  if(sources)
    add_library(velka_${name} STATIC ${sources})
    target_include_directories(velka_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(velka_${name} PUBLIC ${ARG_DEPS})
    velka_warnings(velka_${name})
  else()
    add_library(velka_${name} INTERFACE)
    target_include_directories(velka_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(velka_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velka_tests(NAME DEPS ...): one test executable `test_NAME` of every .cpp in
# tests/NAME, with the shared test support.
function(velka_tests name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${name})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE velka_test_support ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  velka_warnings(test_${name})
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
