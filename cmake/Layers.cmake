# tarvex_layer(<name> SOURCES <files...> DEPS <layers...>)
# A static library of one layer; the project's warnings apply to it.
function(tarvex_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TARVEX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tarvex_layer_from_folder(<name> DEPS <layers...> [EXCLUDE <files...>])
# The layer's sources are the folder's own .cpp files (tests and sub-folders aside).
function(tarvex_layer_from_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    tarvex_layer(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# add_unit_tests(<folder> DEPS <libraries...> [POSIX_ONLY <test files...>])
# One test executable per folder from <folder>/tests/*.cpp, each test registered with CTest.
# POSIX_ONLY names test files that exercise the POSIX side only (left out of the
# Windows builds); files named *Windows*.cpp are left out everywhere else.
function(add_unit_tests folder)
  if(NOT TARVEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;POSIX_ONLY" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(WIN32)
    foreach(posix_only IN LISTS ARG_POSIX_ONLY)
      list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${posix_only})
    endforeach()
  else()
    list(FILTER tests EXCLUDE REGEX "Windows[^/]*\\.cpp$")
  endif()
  if(NOT tests)
    return()
  endif()
  add_test_program(${folder}_tests SOURCES ${tests} DEPS ${ARG_DEPS})
endfunction()

# add_test_program(<name> SOURCES <test files...> DEPS <libraries...>)
# One GoogleTest executable, each test registered with CTest. add_unit_tests makes a
# folder's; a folder adds one of its own for tests that change the whole program (a
# replaced global allocator, for one), so that no other test runs under them.
function(add_test_program exe)
  if(NOT TARVEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${exe} ${ARG_SOURCES})
  target_compile_options(${exe} PRIVATE ${TARVEX_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main GTest::gmock)
  # Under Wine the listing is read when ctest runs, in the run's warm prefix.
  if(CMAKE_CROSSCOMPILING)
    set(discovery_mode PRE_TEST)
  else()
    set(discovery_mode POST_BUILD)
  endif()
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE ${discovery_mode}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 60)
endfunction()

# add_fuzzer(<Name> DEPS <libraries...> [SOURCES <more sources...>] OPTIONS <libFuzzer flags...>)
# The libFuzzer executable <Name>Fuzz from fuzz/<Name>Fuzz.cpp, when TARVEX_FUZZ is on,
# registered with CTest as a short run over its seed corpus fuzz/corpus/<name>/ (<name>
# in lower case), with the dictionary fuzz/<name>.dict when there is one. New inputs go
# to a scratch corpus in the build folder, never into the sources. OPTIONS are the
# harness's limits (-timeout, -rss_limit_mb, -max_len); long runs use them too: they are
# written to <build>/<folder>/fuzz/<Name>Fuzz.flags.
set(TARVEX_FUZZ_SMOKE_SECONDS 4 CACHE STRING "Seconds each harness fuzzes in the test run")
function(add_fuzzer base)
  if(NOT TARVEX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;OPTIONS" ${ARGN})
  set(exe ${base}Fuzz)
  string(TOLOWER ${base} name)
  add_executable(${exe} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${exe}.cpp ${ARG_SOURCES})
  target_compile_options(${exe} PRIVATE ${TARVEX_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name}-new)
  set(flags ${ARG_OPTIONS})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.dict)
    list(APPEND flags -dict=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.dict)
  endif()
  string(REPLACE ";" " " flag_text "${flags}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${exe}.flags "${flag_text}\n")
  file(MAKE_DIRECTORY ${scratch})
  add_test(NAME fuzz.${exe}
           COMMAND ${exe} ${flags} -max_total_time=${TARVEX_FUZZ_SMOKE_SECONDS} -print_final_stats=1
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name}- ${scratch} ${corpus})
  set_tests_properties(fuzz.${exe} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()
