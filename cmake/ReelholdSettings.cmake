# Compile settings shared by every target of the project's own code.
add_library(reelhold_settings INTERFACE)
target_compile_features(reelhold_settings INTERFACE cxx_std_20)
target_compile_options(reelhold_settings INTERFACE -Wall -Wextra -Werror)
target_compile_definitions(reelhold_settings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_KEYWORDS)

# reelhold_add_test(<name> [DBUS] SOURCES ... [LIBS ...])
# One Qt Test executable per area, run offscreen so widget tests need no display.
# DBUS runs the test on a private session bus of its own (dbus-run-session), so that it
# neither needs nor reaches the desktop session of whoever runs it.
function(reelhold_add_test name)
    cmake_parse_arguments(ARG "DBUS" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE reelhold_settings Qt6::Test ${ARG_LIBS})
    if(ARG_DBUS)
        find_program(REELHOLD_DBUS_RUN_SESSION dbus-run-session REQUIRED)
        add_test(NAME ${name} COMMAND ${REELHOLD_DBUS_RUN_SESSION} -- $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;REELHOLD_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures"
        TIMEOUT 600)
endfunction()

# AddressSanitizer and UndefinedBehaviorSanitizer for the project's own code (and, through
# the link, the leak checker for everything), for the sanitizer run of the test suite.
option(REELHOLD_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(REELHOLD_SANITIZE)
    set(REELHOLD_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_compile_options(reelhold_settings INTERFACE ${REELHOLD_SANITIZER_FLAGS})
    target_link_options(reelhold_settings INTERFACE ${REELHOLD_SANITIZER_FLAGS})
endif()

# reelhold_add_memcheck(<test> [FUNCTIONS ...])
# Runs test functions of an existing test program once more under valgrind's memcheck, which
# sees what the sanitizers cannot: reads and writes of freed memory inside Qt's own code (its
# libraries are not built with the sanitizers), such as a future that follows a pointer to a
# continuation already gone. Not in the sanitizer build: the two do not run together.
function(reelhold_add_memcheck name)
    cmake_parse_arguments(ARG "" "" "FUNCTIONS" ${ARGN})
    if(REELHOLD_SANITIZE)
        return()
    endif()
    find_program(REELHOLD_VALGRIND valgrind REQUIRED)
    add_test(NAME ${name}_memcheck
        COMMAND ${REELHOLD_VALGRIND} -q --error-exitcode=99 --leak-check=no
                "--suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/valgrind.supp"
                $<TARGET_FILE:${name}> ${ARG_FUNCTIONS})
    set_tests_properties(${name}_memcheck PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;REELHOLD_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures"
        TIMEOUT 600)
endfunction()
