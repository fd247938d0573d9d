# kelvaro_add_qtest(<name> SOURCES <files>... LIBS <targets>... [TIMEOUT <s>] [ENV <VAR=value>...])
# A QtTest executable run by CTest on the offscreen platform, with a per-function and a whole-test
# time limit so that an unanswered modal box fails fast instead of hanging.

# Tests run as in a login session, whose XDG_RUNTIME_DIR names a private folder: without one, the Wayland
# client library prints an error line of its own when Qt's Wayland platform looks for a display.
set(KELVARO_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${KELVARO_TEST_RUNTIME_DIR})
file(CHMOD ${KELVARO_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(kelvaro_add_qtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test kelvaro_settings)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=60000;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;XDG_RUNTIME_DIR=${KELVARO_TEST_RUNTIME_DIR};${ARG_ENV}")
endfunction()

# kelvaro_add_common_tests(<prefix> PLATFORM <library> PROGRAM <executable target> NAME <name> [FOLDER])
# The tests of the files in common/platform/ for one program, from one source each in tests/common/, on
# that program's own build of them: the display check, also on the real program, and with FOLDER the
# program's folder.
function(kelvaro_add_common_tests prefix)
  cmake_parse_arguments(ARG "FOLDER" "PLATFORM;PROGRAM;NAME" "" ${ARGN})
  set(sources ${PROJECT_SOURCE_DIR}/tests/common)
  kelvaro_add_qtest(${prefix}_displaycheck SOURCES ${sources}/tst_displaycheck.cpp
    LIBS ${ARG_PLATFORM} kelvaro_testshared
    ENV "KELVARO_PROGRAM=$<TARGET_FILE:${ARG_PROGRAM}>" "KELVARO_PROGRAM_NAME=${ARG_NAME}")
  add_dependencies(${prefix}_displaycheck ${ARG_PROGRAM})
  if(ARG_FOLDER)
    kelvaro_add_qtest(${prefix}_programfolder SOURCES ${sources}/tst_programfolder.cpp LIBS ${ARG_PLATFORM})
  endif()
endfunction()
