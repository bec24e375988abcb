# End-to-end checks of the autorun program, registered with CTest beside the unit tests.
# Each is always registered: where its tools are missing it is reported as skipped,
# naming them (scripts/setup installs them all).
set(e2e ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
find_program(TARVEX_PYTHON3 python3)
find_program(TARVEX_XVFB Xvfb)
set(with_display ${PROJECT_SOURCE_DIR}/test_support/with-display)
find_program(TARVEX_XDOTOOL xdotool)
find_program(TARVEX_XWININFO xwininfo)
find_program(TARVEX_IMPORT import)
find_program(TARVEX_NODE node)
find_program(TARVEX_CHROMIUM chromium PATHS /usr/bin NO_DEFAULT_PATH)

# tarvex_e2e_test(<name> NEEDS <what=found>... COMMAND <command...> [PROPERTIES <properties...>])
# Registers the test when every need is met, else a stand-in that reports it skipped.
function(tarvex_e2e_test name)
  cmake_parse_arguments(ARG "" "" "NEEDS;COMMAND;PROPERTIES" ${ARGN})
  set(missing "")
  foreach(need IN LISTS ARG_NEEDS)
    string(REPLACE "=" ";" pair "${need}")
    list(GET pair 0 what)
    list(GET pair 1 found)
    if(NOT found)
      list(APPEND missing "${what}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " reason)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} "-DREASON=missing ${reason}" -P ${e2e}/Skip.cmake)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 1)
  else()
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    if(ARG_PROPERTIES)
      set_tests_properties(${name} PROPERTIES ${ARG_PROPERTIES})
    endif()
  endif()
endfunction()

macro(tarvex_found variable)
  if(${variable})
    set(${variable}_FOUND TRUE)
  else()
    set(${variable}_FOUND FALSE)
  endif()
endmacro()
foreach(tool TARVEX_PYTHON3 TARVEX_XVFB TARVEX_XDOTOOL TARVEX_XWININFO TARVEX_IMPORT TARVEX_NODE TARVEX_CHROMIUM)
  tarvex_found(${tool})
endforeach()
if(EXISTS ${e2e}/node_modules/playwright-core)
  set(playwright_found TRUE)
else()
  set(playwright_found FALSE)
endif()

# What the toolkit and its libraries keep until exit is theirs; leaks of our own still count.
set(window_env "LSAN_OPTIONS=suppressions=${e2e}/lsan-toolkit.supp:print_suppressions=0"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${e2e}/tsan-toolkit.supp")

tarvex_e2e_test(launcher_e2e_console
  NEEDS python3=${TARVEX_PYTHON3_FOUND}
  COMMAND ${TARVEX_PYTHON3} ${e2e}/console_test.py $<TARGET_FILE:autorun>
  PROPERTIES TIMEOUT 180)

# The book check in the terminal on real trees (the Python documentation when installed).
tarvex_e2e_test(launcher_e2e_check
  NEEDS python3=${TARVEX_PYTHON3_FOUND}
  COMMAND ${TARVEX_PYTHON3} ${e2e}/check_test.py $<TARGET_FILE:autorun> ${PROJECT_SOURCE_DIR}/sample-book
  PROPERTIES TIMEOUT 240)

# The check of disc images made at test time, one for each fault a disc brings.
find_program(TARVEX_XORRISO xorriso)
find_program(TARVEX_GENISOIMAGE genisoimage)
tarvex_found(TARVEX_XORRISO)
tarvex_found(TARVEX_GENISOIMAGE)
tarvex_e2e_test(launcher_e2e_image_check
  NEEDS python3=${TARVEX_PYTHON3_FOUND} xorriso=${TARVEX_XORRISO_FOUND} genisoimage=${TARVEX_GENISOIMAGE_FOUND}
  COMMAND ${TARVEX_PYTHON3} ${e2e}/image_check_test.py $<TARGET_FILE:autorun>
  PROPERTIES TIMEOUT 180)

# The check's report in Chromium, from the program's window on a virtual display; the
# report's screenshot stays in the build folder.
tarvex_e2e_test(launcher_e2e_check_report
  NEEDS "GTK window (TARVEX_GTK)=${TARVEX_GTK}" node=${TARVEX_NODE_FOUND} chromium=${TARVEX_CHROMIUM_FOUND}
        Xvfb=${TARVEX_XVFB_FOUND} "playwright-core (npm ci in launcher/e2e)=${playwright_found}"
  COMMAND ${with_display} 1280x1024x24
          ${TARVEX_NODE} ${e2e}/check_report_test.js $<TARGET_FILE:autorun> ${PROJECT_SOURCE_DIR}/sample-book
          ${CMAKE_CURRENT_BINARY_DIR}/check-report.png
  PROPERTIES TIMEOUT 180)
set_tests_properties(launcher_e2e_check_report PROPERTIES ENVIRONMENT "${window_env}")

# The screenshot stays in the build folder for the record.
tarvex_e2e_test(launcher_e2e_window
  NEEDS "GTK window (TARVEX_GTK)=${TARVEX_GTK}" python3=${TARVEX_PYTHON3_FOUND} Xvfb=${TARVEX_XVFB_FOUND}
        xdotool=${TARVEX_XDOTOOL_FOUND} xwininfo=${TARVEX_XWININFO_FOUND} "import (imagemagick)=${TARVEX_IMPORT_FOUND}"
  COMMAND ${with_display} 1280x1024x24
          ${TARVEX_PYTHON3} ${e2e}/window_test.py $<TARGET_FILE:autorun> ${CMAKE_CURRENT_BINARY_DIR}/autorun-window.png
  PROPERTIES TIMEOUT 180)
set_tests_properties(launcher_e2e_window PROPERTIES ENVIRONMENT "${window_env}")

tarvex_e2e_test(launcher_e2e_browser
  NEEDS node=${TARVEX_NODE_FOUND} chromium=${TARVEX_CHROMIUM_FOUND}
        "playwright-core (npm ci in launcher/e2e)=${playwright_found}"
  COMMAND ${TARVEX_NODE} ${e2e}/browser_test.js $<TARGET_FILE:autorun> ${PROJECT_SOURCE_DIR}/sample-book
  PROPERTIES TIMEOUT 240)

# Reading ahead from the benchmark's simulated disc (FUSE); it says itself when it cannot mount one.
tarvex_e2e_test(launcher_e2e_readahead
  NEEDS python3=${TARVEX_PYTHON3_FOUND}
  COMMAND ${TARVEX_PYTHON3} ${e2e}/readahead_test.py $<TARGET_FILE:autorun> ${PROJECT_SOURCE_DIR}/bench/disc.py
  PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

# Firefox ESR over WebDriver BiDi seeks far into a long audio file; it runs once per
# test run, in the plain build.
find_program(TARVEX_FIREFOX firefox-esr PATHS /usr/bin NO_DEFAULT_PATH)
tarvex_found(TARVEX_FIREFOX)
if(EXISTS ${e2e}/node_modules/puppeteer-core)
  set(puppeteer_found TRUE)
else()
  set(puppeteer_found FALSE)
endif()
if(TARVEX_SANITIZE)
  set(plain_build FALSE)
else()
  set(plain_build TRUE)
endif()
tarvex_e2e_test(launcher_e2e_firefox_seek
  NEEDS node=${TARVEX_NODE_FOUND} firefox-esr=${TARVEX_FIREFOX_FOUND}
        "puppeteer-core (npm ci in launcher/e2e)=${puppeteer_found}" "plain build=${plain_build}"
  COMMAND ${TARVEX_NODE} ${e2e}/firefox_seek_test.js $<TARGET_FILE:autorun> ${PROJECT_SOURCE_DIR}/sample-book
  PROPERTIES TIMEOUT 240)

# A real book made at test time (names in capitals, module scripts, streamed WebAssembly,
# XML, a long WebM video sought far, a second visit, pdf.js) in each browser, once per
# test run, in the plain build. A passing run takes 25 to 70 s here; the TIMEOUT covers every
# check running into its own time limit.
find_program(TARVEX_FFMPEG ffmpeg)
tarvex_found(TARVEX_FFMPEG)
if(EXISTS /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
  set(dejavu_found TRUE)
else()
  set(dejavu_found FALSE)
endif()
if(EXISTS ${e2e}/node_modules/pdfjs-dist)
  set(pdfjs_found TRUE)
else()
  set(pdfjs_found FALSE)
endif()
set(real_book_needs node=${TARVEX_NODE_FOUND} ffmpeg=${TARVEX_FFMPEG_FOUND} fonts-dejavu-core=${dejavu_found}
    "puppeteer-core (npm ci in launcher/e2e)=${puppeteer_found}" "pdfjs-dist (npm ci in launcher/e2e)=${pdfjs_found}"
    "plain build=${plain_build}")
tarvex_e2e_test(launcher_e2e_real_book_chromium
  NEEDS ${real_book_needs} chromium=${TARVEX_CHROMIUM_FOUND}
  COMMAND ${TARVEX_NODE} ${e2e}/real_book_test.js $<TARGET_FILE:autorun> chromium
  PROPERTIES TIMEOUT 300)
tarvex_e2e_test(launcher_e2e_real_book_firefox
  NEEDS ${real_book_needs} firefox-esr=${TARVEX_FIREFOX_FOUND}
  COMMAND ${TARVEX_NODE} ${e2e}/real_book_test.js $<TARGET_FILE:autorun> firefox
  PROPERTIES TIMEOUT 300)

# A small book of names and types made at test time (a Korean text without a byte-order mark,
# downloads, a compressed picture, names in either canonical form, names with "=") in each
# browser, in the plain build.
tarvex_e2e_test(launcher_e2e_names_types_chromium
  NEEDS node=${TARVEX_NODE_FOUND} chromium=${TARVEX_CHROMIUM_FOUND}
        "playwright-core (npm ci in launcher/e2e)=${playwright_found}" "plain build=${plain_build}"
  COMMAND ${TARVEX_NODE} ${e2e}/names_and_types_test.js $<TARGET_FILE:autorun> chromium
  PROPERTIES TIMEOUT 240)
tarvex_e2e_test(launcher_e2e_names_types_firefox
  NEEDS node=${TARVEX_NODE_FOUND} firefox-esr=${TARVEX_FIREFOX_FOUND}
        "puppeteer-core (npm ci in launcher/e2e)=${puppeteer_found}" "plain build=${plain_build}"
  COMMAND ${TARVEX_NODE} ${e2e}/names_and_types_test.js $<TARGET_FILE:autorun> firefox
  PROPERTIES TIMEOUT 240)
