# Helpers shared by the stand-in, the module, the tests and the programs.

# Collects the sources of one module folder laid out as Public/ and Private/.
function(kx_module_sources out_var dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/Private/*.cpp")
  set(${out_var} ${_sources} PARENT_SCOPE)
endfunction()

# A plain link, as a game's build does it: the module's target itself keeps its start-up object.
function(kx_link_modules target)
  target_link_libraries(${target} PRIVATE KXBehaviorTree EngineStandIn)
endfunction()

# One test executable per subsystem folder; the shared main starts the stand-in engine.
# Suites of the engine stand-in pass STANDIN_ONLY: the stand-in never depends on the module.
function(kx_add_test_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 _suite "STANDIN_ONLY" "" "")
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_link_libraries(${name} PRIVATE KXTestSupport GTest::gtest GTest::gmock)
  if(_suite_STANDIN_ONLY)
    target_link_libraries(${name} PRIVATE EngineStandIn)
  else()
    kx_link_modules(${name})
    # White-box tests may include the module's private headers.
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Source/KXBehaviorTree/Private")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
