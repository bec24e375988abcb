# utf8proc, the Unicode tables behind the canonical forms of names on Linux, linked as a
# static library so the program still needs only the C library. The one place that finds
# it: a build against another root sets TARVEX_UTF8PROC_LIBRARY and
# TARVEX_UTF8PROC_INCLUDE_DIR to that root's files (or lets CMAKE_FIND_ROOT_PATH lead
# these searches there). Names on Windows use the system's NormalizeString instead; the
# search index's case folding compiles utf8proc there from Debian's sources, which
# scripts/setup unpacks into build-deps/utf8proc.
set(TARVEX_UTF8PROC_SOURCE ${PROJECT_SOURCE_DIR}/build-deps/utf8proc CACHE PATH
    "Debian's utf8proc sources (apt-get source utf8proc), for builds that compile them")
if(WIN32 AND NOT TARGET tarvex_utf8proc)
  if(NOT EXISTS ${TARVEX_UTF8PROC_SOURCE}/utf8proc.c)
    message(FATAL_ERROR "utf8proc's sources are missing in ${TARVEX_UTF8PROC_SOURCE}: run scripts/setup test (or disc)")
  endif()
  enable_language(C)
  # utf8proc_data.c is included by utf8proc.c.
  add_library(tarvex_utf8proc STATIC ${TARVEX_UTF8PROC_SOURCE}/utf8proc.c)
  target_compile_definitions(tarvex_utf8proc PUBLIC UTF8PROC_STATIC)
  target_compile_options(tarvex_utf8proc PRIVATE -w)
  target_include_directories(tarvex_utf8proc SYSTEM PUBLIC ${TARVEX_UTF8PROC_SOURCE})
endif()
if(NOT WIN32 AND NOT TARGET tarvex_utf8proc)
  find_path(TARVEX_UTF8PROC_INCLUDE_DIR utf8proc.h)
  find_library(TARVEX_UTF8PROC_LIBRARY NAMES libutf8proc.a)
  if(NOT TARVEX_UTF8PROC_INCLUDE_DIR OR NOT TARVEX_UTF8PROC_LIBRARY)
    message(FATAL_ERROR "utf8proc's static library and header are missing (scripts/setup installs libutf8proc-dev)")
  endif()
  add_library(tarvex_utf8proc STATIC IMPORTED)
  set_target_properties(tarvex_utf8proc PROPERTIES
    IMPORTED_LOCATION ${TARVEX_UTF8PROC_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${TARVEX_UTF8PROC_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS UTF8PROC_STATIC)
endif()
