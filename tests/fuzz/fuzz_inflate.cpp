// Fuzz target: the inflater alone. The first input byte picks the wrapper (zlib or raw deflate)
// and the size of the output buffer (small, to meet the full-output path, or 1 MiB); the rest is
// the stream. The buffer is allocated to its exact size, so any write past it is seen.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/Inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    static const size_t kSizes[] = {0, 1, 100, 4096, 65536, 1 << 20, 3, 258};
    const size_t outSize = kSizes[(selector >> 1) & 7];
    std::vector<uint8_t> out(outSize);
    const std::span<const uint8_t> in(data + 1, size - 1);
    const valtorinque::InflateResult r =
        (selector & 1) ? valtorinque::Inflate_Raw(in, out) : valtorinque::Inflate_Zlib(in, out);
    if (r.Written > out.size() || r.Consumed > size - 1) std::abort();
    if (r.Status == valtorinque::InflateStatus::OutputFull && r.Written != out.size()) std::abort();
    return 0;
}
