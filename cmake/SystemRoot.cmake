# Builds with this machine's g++ against the C library, start files and kernel headers of
# TARVEX_SYSROOT (a Debian 11 root: glibc 2.31). The C++ headers stay the compiler's own
# and its run-time is linked in statically (launcher/CMakeLists.txt); libgcc_s stays
# shared, as every Linux has it.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "TARVEX_SYSROOT needs g++ (its own C++ headers are used)")
endif()
if(NOT EXISTS ${TARVEX_SYSROOT}/usr/include/stdio.h)
  message(FATAL_ERROR "TARVEX_SYSROOT ${TARVEX_SYSROOT} holds no C headers (libc6-dev)")
endif()
string(REGEX MATCH "^[0-9]+" tarvex_gcc_major ${CMAKE_CXX_COMPILER_VERSION})
set(tarvex_multiarch x86_64-linux-gnu)
set(tarvex_root_libs ${TARVEX_SYSROOT}/usr/lib/${tarvex_multiarch})
add_compile_options(--sysroot=${TARVEX_SYSROOT}
                    "SHELL:-isystem /usr/include/c++/${tarvex_gcc_major}"
                    "SHELL:-isystem /usr/include/${tarvex_multiarch}/c++/${tarvex_gcc_major}")
add_link_options(--sysroot=${TARVEX_SYSROOT} -B${tarvex_root_libs} -L${tarvex_root_libs}
                 -Wl,-rpath-link,${tarvex_root_libs} -pthread)
# Threads and dlopen live in their own libraries before glibc 2.34.
add_compile_options(-pthread)
# Libraries other than the C library's come from this machine and are linked in whole
# (plain C ones need nothing newer than the root's C library; the symbol check of
# scripts/portable-tests says so). Their headers are looked for after the root's, so the
# root's C headers always win; find_library takes the static archive; and -lname finds
# this machine's archive of every library the root does not have, through a folder of
# links to them placed after the root's libraries.
add_compile_options("SHELL:-idirafter /usr/include")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(tarvex_host_archives ${CMAKE_BINARY_DIR}/host-archives)
file(MAKE_DIRECTORY ${tarvex_host_archives})
file(GLOB tarvex_archives /usr/lib/${tarvex_multiarch}/*.a)
foreach(archive IN LISTS tarvex_archives)
  get_filename_component(name ${archive} NAME)
  string(REGEX REPLACE "\\.a$" ".so" shared ${name})
  # The C library's own archives stay the root's.
  if(name MATCHES "^lib(c|m|mvec|pthread|dl|rt|util|resolv|anl|nsl|crypt|BrokenLocale|g|mcheck)\\.a$|_nonshared\\.a$"
     OR EXISTS ${tarvex_root_libs}/${name} OR EXISTS ${tarvex_root_libs}/${shared})
    continue()
  endif()
  file(CREATE_LINK ${archive} ${tarvex_host_archives}/${name} SYMBOLIC)
endforeach()
add_link_options(-L${tarvex_host_archives})
set(TARVEX_PORTABLE ON)
