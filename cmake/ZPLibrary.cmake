# zp_library(NAME DIR <folder> [EXCLUDE <subfolders...>] LINK <targets...>)
# Every .cpp under the folder belongs to the library, so adding a class needs no edit here.
function(zp_library name)
  cmake_parse_arguments(ZL "" "DIR" "EXCLUDE;LINK" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ZL_DIR}/*.cpp ${ZL_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  foreach(ex ${ZL_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${ZL_DIR}/${ex}/")
  endforeach()
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # A folder without classes yet still gives its dependents their include path and links.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ZL_LINK})
    target_include_directories(${name} INTERFACE ${ZL_DIR})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${ZL_LINK})
  # Headers are found by their folder: #include "platform/MainBundle.h".
  target_include_directories(${name} PUBLIC ${ZL_DIR})
  if(ZP_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  endif()
endfunction()

# zp_test(NAME DIR <folder> LINK <targets...>): one GoogleTest executable per test folder.
function(zp_test name)
  cmake_parse_arguments(ZT "" "DIR" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${ZT_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ZT_LINK} test_support GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZP_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZP_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
