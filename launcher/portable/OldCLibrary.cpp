// Built only into the Linux program linked against an older C library (glibc 2.31): this
// compiler's static C++ run-time refers to two things that library does not have.

#include <sys/random.h>

#include <cstdint>

extern "C" {

// The run-time skips its locks when this says the process has one thread; 0 makes it
// always take its thread-safe paths, as it must here with the server's threads.
char __libc_single_threaded = 0;  // NOLINT: the C library's own name

// std::random_device's source, from the kernel's generator.
std::uint32_t arc4random() {
    std::uint32_t value = 0;
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    }
    return value;
}

}  // extern "C"
