# SQLite with FTS5, the search index's engine, one target for every build: tarvex_sqlite.
# Linux: Debian's static library (libsqlite3-dev, FTS5 built in), so the program needs no
# libsqlite3.so; the build against the Debian 11 root takes it too (plain C: the root's C
# library is enough, as the portable build's symbol check shows).
# Windows: the amalgamation sqlite3.c made from Debian's source package, which
# scripts/setup unpacks and prepares once into build-deps/sqlite3, compiled with the
# cross compiler.
set(TARVEX_SQLITE_SOURCE ${PROJECT_SOURCE_DIR}/build-deps/sqlite3 CACHE PATH
    "SQLite's amalgamation (sqlite3.c, sqlite3.h) made from Debian's sources, for builds that compile it")
if(TARGET tarvex_sqlite)
  return()
endif()
if(WIN32)
  if(NOT EXISTS ${TARVEX_SQLITE_SOURCE}/sqlite3.c)
    message(FATAL_ERROR "SQLite's sources are missing in ${TARVEX_SQLITE_SOURCE}: run scripts/setup test (or disc)")
  endif()
  enable_language(C)
  add_library(tarvex_sqlite STATIC ${TARVEX_SQLITE_SOURCE}/sqlite3.c)
  # FTS5 in; what the index never uses out (no extension loading: nothing is loaded from a disc).
  target_compile_definitions(tarvex_sqlite PRIVATE SQLITE_ENABLE_FTS5 SQLITE_OMIT_LOAD_EXTENSION
                             SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_THREADSAFE=1 SQLITE_DQS=0)
  # Not our code: its warnings are its maintainers' to read.
  target_compile_options(tarvex_sqlite PRIVATE -w)
  target_include_directories(tarvex_sqlite SYSTEM PUBLIC ${TARVEX_SQLITE_SOURCE})
else()
  find_path(TARVEX_SQLITE_INCLUDE sqlite3.h REQUIRED)
  find_library(TARVEX_SQLITE_LIBRARY NAMES libsqlite3.a REQUIRED)
  find_package(Threads REQUIRED)
  add_library(tarvex_sqlite STATIC IMPORTED)
  # Its math functions and its loading of extensions need libm and (before glibc 2.34) libdl.
  set_target_properties(tarvex_sqlite PROPERTIES IMPORTED_LOCATION ${TARVEX_SQLITE_LIBRARY}
                                                 INTERFACE_INCLUDE_DIRECTORIES ${TARVEX_SQLITE_INCLUDE}
                                                 INTERFACE_LINK_LIBRARIES "Threads::Threads;m;${CMAKE_DL_LIBS}")
endif()
