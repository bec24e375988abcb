// The TCP server's platform choices on POSIX systems.

namespace tarvex::detail {

// Here the reuse-address option only lets a new listener bind while
// connections of an earlier run wait out their close (TIME_WAIT); it never
// lets two listeners share a port. Without it the program could not start
// again for a minute after serving.
bool ReuseAddressWhenOSDependent() {
    return true;
}

}  // namespace tarvex::detail
