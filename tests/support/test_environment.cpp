// Every test program sees the source and build directories in its environment, as the
// end-to-end scripts do, whether it was started by ctest or by hand.
#include <cstdlib>

namespace {

const bool environmentSet = [] {
    setenv("VTQ_SOURCE_DIR", VTQ_SOURCE_DIR, 0);
    setenv("VTQ_BINARY_DIR", VTQ_BINARY_DIR, 0);
    return true;
}();

}  // namespace
