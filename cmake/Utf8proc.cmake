# utf8proc, the Unicode tables behind the canonical forms of names on Linux, linked as a
# static library so the program still needs only the C library. The one place that finds
# it: a build against another root sets TARVEX_UTF8PROC_LIBRARY and
# TARVEX_UTF8PROC_INCLUDE_DIR to that root's files (or lets CMAKE_FIND_ROOT_PATH lead
# these searches there). Windows uses the system's NormalizeString instead.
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
