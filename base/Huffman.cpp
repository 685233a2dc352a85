// Building the two-level Huffman decoding tables.
#include "base/Huffman.h"

#include <algorithm>

namespace valtorinque {

namespace {

// Second-level tables are addressed by 16-bit offsets.
constexpr size_t kMaxEntries = size_t(1) << 16;

uint32_t Reverse(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Places one code (or the remainder of one, `length` bits) into a table of 2^bits entries at
// `base`: every index whose leading bits are the code. False when an entry is taken already.
bool Place(std::vector<HuffmanEntry>& entries, size_t base, int bits, uint32_t code, int length, HuffmanEntry entry,
           BitOrder order) {
    const uint32_t spread = uint32_t(1) << (bits - length);
    const uint32_t reversed = Reverse(code, length);
    for (uint32_t k = 0; k < spread; ++k) {
        const uint32_t index = order == BitOrder::MsbFirst ? (code << (bits - length)) | k : reversed | (k << length);
        HuffmanEntry& e = entries[base + index];
        if (e.length != 0 || e.subBits != 0) return false;
        e = entry;
    }
    return true;
}

}  // namespace

void HuffmanTable::Reset() {
    entries_.assign(2, HuffmanEntry{});
    root_ = 1;
    usable_ = false;
}

HuffmanStatus HuffmanTable::BuildFromLengths(std::span<const uint8_t> lengths, int rootBits, BitOrder order) {
    Reset();
    if (lengths.size() > kMaxEntries) return HuffmanStatus::Invalid;
    int count[kMaxCodeLength + 1] = {};
    for (uint8_t l : lengths) {
        if (l > kMaxCodeLength) return HuffmanStatus::Invalid;
        ++count[l];
    }
    // Canonical codes: each length starts after the codes of the shorter ones. An over-full set
    // overflows here, but Build refuses it before using any code.
    uint32_t next[kMaxCodeLength + 1] = {};
    uint32_t code = 0;
    count[0] = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
        code = (code + uint32_t(count[l - 1])) << 1;
        next[l] = code;
    }
    std::vector<HuffmanCode> codes;
    codes.reserve(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) codes.push_back({next[lengths[s]]++, lengths[s], uint16_t(s)});
    }
    return Build(codes, rootBits, order);
}

HuffmanStatus HuffmanTable::BuildFromCounts(std::span<const uint8_t> counts, std::span<const uint8_t> symbols,
                                            int rootBits, BitOrder order) {
    Reset();
    if (counts.size() > size_t(kMaxCodeLength)) return HuffmanStatus::Invalid;
    size_t total = 0;
    for (uint8_t c : counts) total += c;
    if (total != symbols.size()) return HuffmanStatus::Invalid;
    std::vector<HuffmanCode> codes;
    codes.reserve(total);
    uint32_t code = 0;
    size_t k = 0;
    for (size_t l = 0; l < counts.size(); ++l) {
        for (int i = 0; i < counts[l]; ++i) codes.push_back({code++, uint8_t(l + 1), symbols[k++]});
        code <<= 1;
    }
    return Build(codes, rootBits, order);
}

HuffmanStatus HuffmanTable::BuildFromCodes(std::span<const HuffmanCode> codes, int rootBits, BitOrder order) {
    Reset();
    std::vector<HuffmanCode> list;
    list.reserve(codes.size());
    for (const HuffmanCode& c : codes) {
        if (c.length == 0) continue;
        if (c.length > kMaxCodeLength || (c.code >> c.length) != 0) return HuffmanStatus::Invalid;
        list.push_back(c);
    }
    return Build(list, rootBits, order);
}

HuffmanStatus HuffmanTable::Build(std::vector<HuffmanCode>& codes, int rootBits, BitOrder order) {
    if (rootBits < 1 || rootBits > kMaxRootBits || codes.size() > kMaxEntries) return HuffmanStatus::Invalid;
    // Kraft sum in units of 2^-kMaxCodeLength.
    uint64_t kraft = 0;
    int longest = 0;
    for (const HuffmanCode& c : codes) {
        if (c.length < 1 || c.length > kMaxCodeLength) return HuffmanStatus::Invalid;
        kraft += uint64_t(1) << (kMaxCodeLength - c.length);
        longest = std::max(longest, int(c.length));
    }
    constexpr uint64_t kFull = uint64_t(1) << kMaxCodeLength;
    if (kraft > kFull) return HuffmanStatus::OverSubscribed;
    const HuffmanStatus status = kraft == kFull ? HuffmanStatus::Complete : HuffmanStatus::Incomplete;

    // Canonical codes cannot clash once the Kraft sum fits; explicit ones may, which shows as an
    // entry taken twice.
    const int root = std::clamp(longest, 1, rootBits);
    std::vector<HuffmanEntry> entries(size_t(1) << root);
    for (const HuffmanCode& c : codes) {
        if (c.length > root) continue;
        if (!Place(entries, 0, root, c.code, c.length, {c.symbol, c.length, 0}, order)) return HuffmanStatus::Invalid;
    }

    // Longer codes, grouped by their first `root` bits: one second-level table per group, as
    // wide as the group's longest code needs.
    std::vector<const HuffmanCode*> longer;
    for (const HuffmanCode& c : codes)
        if (c.length > root) longer.push_back(&c);
    auto prefix = [root](const HuffmanCode* c) { return c->code >> (c->length - root); };
    std::sort(longer.begin(), longer.end(),
              [&](const HuffmanCode* a, const HuffmanCode* b) { return prefix(a) < prefix(b); });
    for (size_t i = 0; i < longer.size();) {
        const uint32_t p = prefix(longer[i]);
        size_t j = i;
        int widest = 0;
        for (; j < longer.size() && prefix(longer[j]) == p; ++j) widest = std::max(widest, longer[j]->length - root);
        const size_t base = entries.size();
        if (base + (size_t(1) << widest) > kMaxEntries) return HuffmanStatus::Invalid;
        entries.resize(base + (size_t(1) << widest));
        if (!Place(entries, 0, root, p, root, {uint16_t(base), 0, uint8_t(widest)}, order))
            return HuffmanStatus::Invalid;  // a shorter code is a prefix of these
        for (; i < j; ++i) {
            const HuffmanCode& c = *longer[i];
            const int rest = c.length - root;
            if (!Place(entries, base, widest, c.code & ((uint32_t(1) << rest) - 1), rest, {c.symbol, c.length, 0},
                       order))
                return HuffmanStatus::Invalid;
        }
    }

    entries_ = std::move(entries);
    root_ = root;
    order_ = order;
    usable_ = true;
    return status;
}

}  // namespace valtorinque
