# End-to-end checks of the autorun program, registered with CTest beside the unit tests.
# Each runs only where its tools are installed (scripts/setup installs them all).
set(e2e ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
find_program(TARVEX_PYTHON3 python3)
find_program(TARVEX_XVFB_RUN xvfb-run)
find_program(TARVEX_XDOTOOL xdotool)
find_program(TARVEX_XWININFO xwininfo)
find_program(TARVEX_IMPORT import)
find_program(TARVEX_NODE node)
find_program(TARVEX_CHROMIUM chromium PATHS /usr/bin NO_DEFAULT_PATH)

# What the toolkit and its libraries keep until exit is theirs; leaks of our own still count.
set(window_env "LSAN_OPTIONS=suppressions=${e2e}/lsan-toolkit.supp:print_suppressions=0"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${e2e}/tsan-toolkit.supp")

if(TARVEX_PYTHON3)
  add_test(NAME launcher_e2e_console
           COMMAND ${TARVEX_PYTHON3} ${e2e}/console_test.py $<TARGET_FILE:autorun>)
  set_tests_properties(launcher_e2e_console PROPERTIES TIMEOUT 180)
endif()

if(TARVEX_GTK AND TARVEX_PYTHON3 AND TARVEX_XVFB_RUN AND TARVEX_XDOTOOL AND TARVEX_XWININFO AND TARVEX_IMPORT)
  # The screenshot stays in the build folder for the record.
  add_test(NAME launcher_e2e_window
           COMMAND ${TARVEX_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                   ${TARVEX_PYTHON3} ${e2e}/window_test.py $<TARGET_FILE:autorun>
                   ${CMAKE_CURRENT_BINARY_DIR}/autorun-window.png)
  set_tests_properties(launcher_e2e_window PROPERTIES TIMEOUT 180 ENVIRONMENT "${window_env}")
endif()

if(TARVEX_NODE AND TARVEX_CHROMIUM AND EXISTS ${e2e}/node_modules/playwright-core)
  add_test(NAME launcher_e2e_browser
           COMMAND ${TARVEX_NODE} ${e2e}/browser_test.js $<TARGET_FILE:autorun> ${PROJECT_SOURCE_DIR}/sample-book)
  set_tests_properties(launcher_e2e_browser PROPERTIES TIMEOUT 240)
endif()

# Firefox ESR over WebDriver BiDi seeks far into a long audio file; browsers run once per
# test run, in the plain build.
find_program(TARVEX_FIREFOX firefox-esr PATHS /usr/bin NO_DEFAULT_PATH)
if(TARVEX_NODE AND TARVEX_FIREFOX AND NOT TARVEX_SANITIZE AND EXISTS ${e2e}/node_modules/puppeteer-core)
  add_test(NAME launcher_e2e_firefox_seek
           COMMAND ${TARVEX_NODE} ${e2e}/firefox_seek_test.js $<TARGET_FILE:autorun> ${PROJECT_SOURCE_DIR}/sample-book)
  set_tests_properties(launcher_e2e_firefox_seek PROPERTIES TIMEOUT 240)
endif()
