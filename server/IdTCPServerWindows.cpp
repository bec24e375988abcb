// The TCP server's platform choices on Windows.

namespace tarvex::detail {

// Here the reuse-address option would let another program bind the same port
// and take its connections; a listener that closes may bind again at once
// without it.
bool ReuseAddressWhenOSDependent() {
    return false;
}

}  // namespace tarvex::detail
