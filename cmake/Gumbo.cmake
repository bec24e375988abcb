# The HTML parser, one target for every build: gumbo.
# Linux: Debian's static library (libgumbo-dev), so the program needs no libgumbo.so.
# Windows (and a build against a sysroot, whose libraries the host's must not stand in
# for): the same C sources compiled with the build's own compiler, from Debian's source
# package, which scripts/setup unpacks into build-deps/gumbo-parser.
set(TARVEX_GUMBO_SOURCE ${PROJECT_SOURCE_DIR}/build-deps/gumbo-parser CACHE PATH
    "Debian's gumbo-parser sources (apt-get source gumbo-parser), for builds that compile them")
if(WIN32 OR CMAKE_SYSROOT)
  if(NOT EXISTS ${TARVEX_GUMBO_SOURCE}/src/parser.c)
    message(FATAL_ERROR "gumbo's sources are missing in ${TARVEX_GUMBO_SOURCE}: run scripts/setup test (or disc)")
  endif()
  enable_language(C)
  file(GLOB gumbo_sources ${TARVEX_GUMBO_SOURCE}/src/*.c)
  add_library(gumbo STATIC ${gumbo_sources})
  set_target_properties(gumbo PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
  # Not our code: its warnings are its maintainers' to read.
  target_compile_options(gumbo PRIVATE -w)
  target_include_directories(gumbo SYSTEM PUBLIC ${TARVEX_GUMBO_SOURCE}/src)
else()
  find_path(TARVEX_GUMBO_INCLUDE gumbo.h REQUIRED)
  find_library(TARVEX_GUMBO_LIBRARY NAMES libgumbo.a REQUIRED)
  add_library(gumbo STATIC IMPORTED)
  set_target_properties(gumbo PROPERTIES IMPORTED_LOCATION ${TARVEX_GUMBO_LIBRARY}
                                         INTERFACE_INCLUDE_DIRECTORIES ${TARVEX_GUMBO_INCLUDE})
endif()
