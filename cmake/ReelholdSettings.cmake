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

# The newest yt-dlp Debian offers, unpacked into the build tree by scripts/newest-ytdlp.sh.
# yt-dlp changes every few weeks and people run the newest one: the tests that run yt-dlp run
# a second time against it, as <test>_newest_ytdlp, when it is there.
if(NOT DEFINED REELHOLD_NEWEST_YTDLP AND EXISTS "${CMAKE_BINARY_DIR}/ytdlp-newest/bin/yt-dlp")
    set(REELHOLD_NEWEST_YTDLP "${CMAKE_BINARY_DIR}/ytdlp-newest/bin/yt-dlp")
endif()

# reelhold_newest_ytdlp_twin(<test> COMMAND ...)
# Registers <test> once more with the same command, with the newest yt-dlp first on the search
# path (the tests find yt-dlp there) and named in REELHOLD_TEST_YTDLP (for the suites that
# launch the application, which installs it as its own yt-dlp). Not in the sanitizer build: the sanitizers watch
# Reelhold's code, which is the same whichever yt-dlp runs.
function(reelhold_newest_ytdlp_twin name)
    cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
    if(NOT REELHOLD_NEWEST_YTDLP OR REELHOLD_SANITIZE)
        return()
    endif()
    get_test_property(${name} ENVIRONMENT environment)
    get_test_property(${name} TIMEOUT timeout)
    get_test_property(${name} RUN_SERIAL run_serial)
    get_test_property(${name} RESOURCE_LOCK resource_lock)
    get_filename_component(ytdlp_dir "${REELHOLD_NEWEST_YTDLP}" DIRECTORY)
    add_test(NAME ${name}_newest_ytdlp COMMAND ${ARG_COMMAND})
    set_tests_properties(${name}_newest_ytdlp PROPERTIES
        ENVIRONMENT "${environment};REELHOLD_TEST_YTDLP=${REELHOLD_NEWEST_YTDLP}"
        ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${ytdlp_dir}"
        TIMEOUT ${timeout} LABELS newest_ytdlp)
    if(run_serial)
        set_tests_properties(${name}_newest_ytdlp PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(resource_lock)
        set_tests_properties(${name}_newest_ytdlp PROPERTIES RESOURCE_LOCK "${resource_lock}")
    endif()
endfunction()

# reelhold_add_test(<name> [DBUS] [YTDLP] SOURCES ... [LIBS ...])
# One Qt Test executable per area, run offscreen so widget tests need no display.
# DBUS runs the test on a private session bus of its own (dbus-run-session), so that it
# neither needs nor reaches the desktop session of whoever runs it. YTDLP marks a test that
# runs the real yt-dlp: it runs again against the newest one (reelhold_newest_ytdlp_twin).
function(reelhold_add_test name)
    cmake_parse_arguments(ARG "DBUS;YTDLP" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE reelhold_settings Qt6::Test ${ARG_LIBS})
    set(command $<TARGET_FILE:${name}>)
    if(ARG_DBUS)
        find_program(REELHOLD_DBUS_RUN_SESSION dbus-run-session REQUIRED)
        set(command ${REELHOLD_DBUS_RUN_SESSION} -- $<TARGET_FILE:${name}>)
    endif()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;REELHOLD_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures"
        TIMEOUT 600)
    if(ARG_YTDLP)
        # Deferred, so that properties the caller sets after this call (RUN_SERIAL) carry over.
        # A deferred call reads its arguments when it runs: they are written out now.
        set(arguments "")
        foreach(argument IN LISTS command)
            string(APPEND arguments " [==[${argument}]==]")
        endforeach()
        cmake_language(EVAL CODE
            "cmake_language(DEFER CALL reelhold_newest_ytdlp_twin ${name} COMMAND ${arguments})")
    endif()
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
