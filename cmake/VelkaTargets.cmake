# Helpers that keep every folder's target built the same way.

# GCC 12's flow warnings misfire inside libstdc++'s own headers: at -O3 a
# memcpy of an impossible size in char_traits.h for plain std::string building
# (-Wrestrict) and a "maybe uninitialized" member while a std::variant is
# destroyed; with precompiled headers also at -O2 (-Warray-bounds,
# -Wstringop-overflow, same memcpy). GCC 13 no longer reports them. Where they
# misfire they stay warnings instead of failing the build.
set(VELKA_GCC12_MISFIRES
  -Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=maybe-uninitialized
  -Wno-error=array-bounds)
if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13))
  set(VELKA_GCC12_MISFIRES)
endif()

# Unity builds (CMAKE_UNITY_BUILD=ON, as the "ci" and "fuzz" presets build)
# compile a batch of one target's .cpp files as one translation unit: the
# headers are parsed once per batch instead of once per file. Names at file
# scope (anonymous namespaces, statics, aliases) must therefore be unique within
# a target. GCC takes every file a unity batch includes for a header and warns
# when a class in it holds a type from an anonymous namespace, which in a .cpp
# is harmless.
function(velka_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(VELKA_WERROR)
    target_compile_options(${target} PRIVATE -Werror
      "$<$<CONFIG:Release,MinSizeRel>:${VELKA_GCC12_MISFIRES}>")
  endif()
endfunction()

# Precompiled headers (off by default): the standard library, JSON, Qt and
# GoogleTest headers are most of what a compile parses. One header set per
# group of targets that share compile flags, built once by the group's first
# target and reused by the others (a .gch is 100-160 MB; one per target would
# fill the disk and the compile cache).
# - core: libraries below the views (QtCore only);
# - gui: the view library and everything above it (QtGui and QtWidgets);
# - tests, tests_gui: the test executables of either kind.
# GCC rejects a .gch built with other -f options (-fPIC for libraries, -fPIE
# for executables), hence separate groups for libraries and tests.
# Measured on a full build with GCC 12: compiles of the view library took ~20 %
# less time, small libraries more (loading the .gch costs more than their own
# parsing), a cached build gains nothing, and GCC 12 then reports the
# misfires above at -O2 as well. So it is not the default.
option(VELKA_PCH "Precompile the heavy third-party headers" OFF)

# Nothing here uses moc. Without this, Qt's `emit`, `slots` and `signals`
# macros, which precompiled headers and unity batches bring into files that
# never include Qt, would rewrite ordinary identifiers there; defined for every
# build so that all builds read the code the same way.
add_compile_definitions(QT_NO_KEYWORDS)

set(VELKA_PCH_core
  <algorithm> <any> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <thread> <unordered_map> <utility> <variant> <vector> <nlohmann/json.hpp>)
set(VELKA_PCH_gui ${VELKA_PCH_core}
  <QColor> <QFont> <QImage> <QPainter> <QPainterPath> <QString>)
set(VELKA_PCH_tests ${VELKA_PCH_core} <gmock/gmock.h> <gtest/gtest.h>)
set(VELKA_PCH_tests_gui ${VELKA_PCH_gui} <gmock/gmock.h> <gtest/gtest.h>)

# velka_precompile(TARGET GROUP): TARGET compiles with GROUP's header set.
function(velka_precompile target group)
  if(NOT VELKA_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY VELKA_PCH_OWNER_${group})
  if(VELKA_WERROR)
    target_compile_options(${target} PRIVATE ${VELKA_GCC12_MISFIRES})
  endif()
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${VELKA_PCH_${group}})
    set_property(GLOBAL PROPERTY VELKA_PCH_OWNER_${group} ${target})
  endif()
endfunction()

# A target is of the gui kind when it links Qt's GUI modules or a gui target.
function(velka_pch_kind out)
  get_property(gui_targets GLOBAL PROPERTY VELKA_GUI_TARGETS)
  set(kind core)
  foreach(dep ${ARGN})
    if(dep MATCHES "^Qt6::(Gui|Widgets)$" OR dep IN_LIST gui_targets)
      set(kind gui)
    endif()
  endforeach()
  set(${out} ${kind} PARENT_SCOPE)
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
  # Sources built into a target of their own (the media module, the
  # Wayland connection) are left out of their folder's.
  if(sources AND VELKA_OWN_TARGET_SOURCES)
    list(REMOVE_ITEM sources ${VELKA_OWN_TARGET_SOURCES})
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
  velka_pch_kind(kind ${ARG_DEPS})
  if(kind STREQUAL "gui")
    set_property(GLOBAL APPEND PROPERTY VELKA_GUI_TARGETS velka_${name})
  endif()
  if(sources)
    velka_precompile(velka_${name} ${kind})
  endif()
endfunction()

# velka_tests(NAME [DIR path] [RECURSE] [EXCLUDE folder...] DEPS ...): one test
# executable `test_NAME` of every .cpp in tests/DIR (and its sub-folders with
# RECURSE, but for the EXCLUDE folders below it, which have programs of their
# own), with the shared test support.
function(velka_tests name)
  cmake_parse_arguments(ARG "SERIAL;RECURSE" "DIR" "DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${name})
  endif()
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp)
  endif()
  foreach(folder ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/tests/${ARG_DIR}/${folder}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE velka_test_support ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  velka_warnings(test_${name})
  velka_pch_kind(kind ${ARG_DEPS})
  if(kind STREQUAL "gui")
    velka_precompile(test_${name} tests_gui)
  else()
    velka_precompile(test_${name} tests)
  endif()
  # SERIAL: tests that measure what real-time work keeps up with (a
  # recogniser hearing speech) run alone, so that the suite's other tests
  # do not take the cores they measure.
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  # One variable only: the discovery script splits a list value into
  # separate arguments, which would shift every property after it. The
  # buses and the sound server that no test may reach are set by the test
  # presets (CMakePresets.json).
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    RUN_SERIAL ${serial}
    TIMEOUT 120)
endfunction()
