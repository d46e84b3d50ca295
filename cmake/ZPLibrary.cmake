# zp_precompile_headers(NAME [WIDGETS] [TESTS]): the Qt headers (and the C++ library's) that
# nearly every source of the project includes are parsed once instead of once per source; WIDGETS
# adds the widget classes, TESTS GoogleTest. Each kind of target reuses one header precompiled by a
# small target of its own (zp_pch_<kind>): a header per target cost more than it saved, as each
# takes longer to precompile than a source takes to compile. The donors take the flags that decide
# whether gcc may use the header (the Qt and GoogleTest definitions, NDEBUG, -fPIC); gcc says so
# (-Winvalid-pch) where it may not. Only with gcc: clang (the fuzz build) rejects a header built
# with other definitions instead of parsing it again.
function(zp_precompile_headers name)
  if(NOT ZP_PRECOMPILED_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  cmake_parse_arguments(ZP "WIDGETS;TESTS" "" "" ${ARGN})
  set(kind core)
  set(links Qt6::Core)
  set(headers
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QList> <QLocale> <QMap> <QObject> <QPointer> <QProcess>
    <QRegularExpression> <QSet> <QString> <QStringList> <QThread> <QTimer> <QUrl> <QVariant>
    <QVariantList> <QVariantMap>
    <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <string> <thread>
    <vector>)
  if(ZP_WIDGETS)
    set(kind widgets)
    list(APPEND links Qt6::Widgets)
    list(APPEND headers <QApplication> <QCheckBox> <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton>
                        <QVBoxLayout> <QWidget>)
  endif()
  if(ZP_TESTS)
    set(kind tests_${kind})
    list(APPEND links GTest::gtest)
    list(APPEND headers <QTemporaryDir> <gtest/gtest.h>)
  endif()
  set(donor zp_pch_${kind})
  if(NOT TARGET ${donor})
    set(anchor ${CMAKE_BINARY_DIR}/pch/${donor}.cpp)
    if(NOT EXISTS ${anchor})
      file(WRITE ${anchor} "// Only precompiles the header its kind of target reuses.\n")
    endif()
    add_library(${donor} OBJECT ${anchor})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${donor} PRIVATE ${links})
    target_precompile_headers(${donor} PRIVATE ${headers})
    if(ZP_TESTS)
      target_compile_options(${donor} PRIVATE $<$<CONFIG:Release>:-O1>)
    endif()
  endif()
  target_precompile_headers(${name} REUSE_FROM ${donor})
endfunction()

# Whether a target linking these builds against the widget libraries.
function(zp_links_widgets result)
  set(${result} FALSE PARENT_SCOPE)
  foreach(link ${ARGN})
    if(link MATCHES "^(Qt6::Widgets|common_ui|app_core|monitor_core)$")
      set(${result} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# zp_library(NAME DIR <folder> [EXCLUDE <subfolders...>] LINK <targets...>)
# zp_library(NAME BASE <folder> FOLDERS <subfolders...> LINK <targets...>)
# Every .cpp under the folder (or under each of the subfolders of BASE) belongs to the library, so
# adding a class needs no edit here. Headers are found from the repository root, by their program's
# or library's folder: #include "common/platform/MainBundle.h".
function(zp_library name)
  cmake_parse_arguments(ZL "" "DIR;BASE" "EXCLUDE;LINK;FOLDERS" ${ARGN})
  set(srcs)
  if(ZL_FOLDERS)
    foreach(folder ${ZL_FOLDERS})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${ZL_BASE}/${folder}/*.cpp ${ZL_BASE}/${folder}/*.h)
      list(APPEND srcs ${found})
    endforeach()
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ZL_DIR}/*.cpp ${ZL_DIR}/*.h)
  endif()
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
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${ZL_LINK})
  # One include folder for every program, so an include says which program's header it means.
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ZP_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    # Sources that cannot share a translation unit with their neighbours (helpers of the same
    # name in anonymous namespaces, file-level using-declarations) compile on their own.
    file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity-skip.txt skipped REGEX "^[^#]")
    foreach(src ${srcs})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${src})
      if(relative IN_LIST skipped)
        set_source_files_properties(${src} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  zp_links_widgets(widgets ${ZL_LINK})
  if(widgets)
    zp_precompile_headers(${name} WIDGETS)
  else()
    zp_precompile_headers(${name})
  endif()
endfunction()

# zp_moc_only_for_qobjects(NAME <files...>): moc runs for a test target only when one of its files
# declares a QObject class; for the rest it only scanned every source and compiled an empty file.
# A new file re-runs CMake through the glob; an existing one that gains its first Q_OBJECT needs a
# re-run by hand (touch a CMakeLists.txt).
function(zp_moc_only_for_qobjects name)
  foreach(file ${ARGN})
    file(STRINGS ${file} qobject REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
    if(qobject)
      return()
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()

# zp_test_batches(NAME <result variable> <sources...>): the sources of one test executable as the
# build compiles them: ZP_TEST_BATCH_SIZE test sources at a time in one translation unit written by
# cmake/zp_test_batch.py (each source's code in a namespace of its own, so the helpers that test
# files keep under the same names do not meet), the rest on their own. Nearly all of a test
# source's compile time goes to the Qt, GoogleTest and project headers it shares with its
# neighbours, so a batch of ten costs little more than one source. A source that gains its first
# QObject, or an include after its code, needs a re-run of CMake (touch a CMakeLists.txt).
function(zp_test_batches name result)
  set(generator ${PROJECT_SOURCE_DIR}/cmake/zp_test_batch.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${generator} --plan ${ZP_TEST_BATCH_SIZE} ${ARGN}
                  OUTPUT_VARIABLE plan COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" lines "${plan}")
  set(compiled)
  set(index 0)
  foreach(line ${lines})
    if(line STREQUAL "")
      continue()
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(POP_FRONT fields kind)
    if(kind STREQUAL "alone")
      list(APPEND compiled ${fields})
      continue()
    endif()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/batches/${name}_${index}.cpp)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${Python3_EXECUTABLE} ${generator} ${output} ${fields}
                       DEPENDS ${generator} ${fields}
                       COMMENT "Batching ${name} sources (${index})" VERBATIM)
    # gcc takes each source of a batch for an included file (its #line names it) and warns for every
    # TEST_F whose fixture sits in an anonymous namespace, which in a file of its own it does not.
    set_source_files_properties(${output} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON
                                COMPILE_OPTIONS -Wno-subobject-linkage)
    list(APPEND compiled ${output})
    math(EXPR index "${index} + 1")
  endforeach()
  set(${result} ${compiled} PARENT_SCOPE)
endfunction()

# zp_test(NAME DIR <folder> LINK <targets...> [LABELS <labels...>]): one GoogleTest executable per
# test folder; each of its tests carries the labels (ctest -L selects by them).
function(zp_test name)
  cmake_parse_arguments(ZT "" "DIR" "LINK;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${ZT_DIR}/*.cpp)
  # Support sources shared with other folders come from their own library instead.
  if(ZP_TEST_SHARED_SOURCES)
    list(REMOVE_ITEM srcs ${ZP_TEST_SHARED_SOURCES})
  endif()
  set(compiled ${srcs})
  if(ZP_TEST_BATCH_SIZE GREATER 1)
    zp_test_batches(${name} compiled ${srcs})
  endif()
  add_executable(${name} ${compiled})
  file(GLOB headers CONFIGURE_DEPENDS ${ZT_DIR}/*.h)
  zp_moc_only_for_qobjects(${name} ${srcs} ${headers})
  target_link_libraries(${name} PRIVATE ${ZT_LINK} test_support GTest::gmock test_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The tests' own sources are assertions and set-ups, never hot: unoptimised they compile in about
  # half the time, while the code under test keeps the release optimisation.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O0>)
  zp_links_widgets(widgets ${ZT_LINK})
  if(widgets)
    zp_precompile_headers(${name} WIDGETS TESTS)
  else()
    zp_precompile_headers(${name} TESTS)
  endif()
  # A test that hangs fails after ten minutes instead of holding the whole run; no test needs
  # more than a few minutes.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  # The list-valued properties are set once the tests are discovered: gtest_discover_tests hands
  # each item of a list on as an argument of its own, which set_tests_properties reads as a
  # property name.
  set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties}
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
       "    ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;ZP_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZP_BUILD_DIR=${CMAKE_BINARY_DIR}]==]\n"
       "    LABELS [==[${ZT_LABELS}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()

# zp_test_library(NAME SOURCES <files...> LINK <targets...>): test support sources that several
# test executables use, compiled once; built like the tests' own sources.
function(zp_test_library name)
  cmake_parse_arguments(ZT "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ZT_SOURCES})
  set(files)
  foreach(src ${ZT_SOURCES})
    string(REGEX REPLACE "\\.cpp$" ".h" header ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    list(APPEND files ${CMAKE_CURRENT_SOURCE_DIR}/${src} ${header})
  endforeach()
  zp_moc_only_for_qobjects(${name} ${files})
  target_link_libraries(${name} PUBLIC ${ZT_LINK} test_support GTest::gtest)
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>)
  zp_precompile_headers(${name} TESTS)
endfunction()
