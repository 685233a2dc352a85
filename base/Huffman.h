// Huffman decoding tables shared by the decoders (deflate, JPEG, MP3).
//
// A table is built from per-symbol code lengths (deflate), from per-length counts and a symbol
// list (JPEG DHT), or from explicit code values (MP3's tables). Decoding looks the next RootBits()
// bits up in a first-level table; a code longer than that leads to a second-level table indexed
// by the bits that follow. Entries that belong to no code (an incomplete code) decode as
// kInvalidSymbol without consuming anything.
//
// Bit order: a most-significant-first table (JPEG, MP3) decodes from an MsbBitReader, a code's
// first bit being the highest bit of the reader's next bits. A least-significant-first table
// decodes from an LsbBitReader: deflate sends a code's first bit (its most significant) in the
// lowest unread bit, so such a table is indexed by the bit-reversed code.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace valtorinque {

enum class BitOrder : uint8_t { MsbFirst, LsbFirst };

enum class HuffmanStatus : uint8_t {
    Complete,        // every bit sequence starts with a code
    Incomplete,      // usable; some sequences are no code and decode as kInvalidSymbol (also: no codes)
    OverSubscribed,  // more codes than the lengths allow: refused
    Invalid,         // bad arguments, or explicit codes that are prefixes of one another: refused
};

// One explicit code: its `length` bits, first bit the most significant of `code`.
struct HuffmanCode {
    uint32_t code;
    uint8_t length;
    uint16_t symbol;
};

// A first-level entry is a symbol with its whole code length, or (subBits > 0) the offset of a
// second-level table of 2^subBits entries; length 0 and subBits 0 marks no code.
struct HuffmanEntry {
    uint16_t value;
    uint8_t length;
    uint8_t subBits;
};

class HuffmanTable {
public:
    static constexpr int kMaxCodeLength = 24;
    static constexpr int kMaxRootBits = 16;
    static constexpr int kInvalidSymbol = -1;

    // lengths[s] is the code length of symbol s, 0 for an unused symbol; codes are canonical
    // (shorter codes first, equal lengths in symbol order).
    HuffmanStatus BuildFromLengths(std::span<const uint8_t> lengths, int rootBits, BitOrder order);
    // counts[l] is the number of codes of length l + 1 (16 of them for JPEG); the symbols follow
    // in code order, as many as the counts add up to.
    HuffmanStatus BuildFromCounts(std::span<const uint8_t> counts, std::span<const uint8_t> symbols, int rootBits,
                                  BitOrder order);
    // Explicit codes, in any order; codes of length 0 are skipped.
    HuffmanStatus BuildFromCodes(std::span<const HuffmanCode> codes, int rootBits, BitOrder order);

    // A table that could not be built, or was never built, decodes everything as invalid.
    bool Usable() const { return usable_; }
    int RootBits() const { return root_; }
    BitOrder Order() const { return order_; }
    size_t EntryCount() const { return entries_.size(); }
    // The table itself, for decoders that look codes up in bits they have peeked already: index
    // the first RootBits() bits; an entry with subBits leads to entries value + the next subBits.
    const HuffmanEntry* Entries() const { return entries_.data(); }

    // The next symbol, or kInvalidSymbol (nothing consumed). The reader's bit order must be the
    // table's.
    template <class Reader>
    int Decode(Reader& reader) const {
        const HuffmanEntry* table = entries_.data();
        HuffmanEntry e = table[reader.Peek(root_)];
        if (e.subBits != 0) [[unlikely]] {
            const uint32_t bits = reader.Peek(root_ + e.subBits);
            uint32_t index;
            if constexpr (Reader::kMsbFirst) {
                index = bits & ((1u << e.subBits) - 1);
            } else {
                index = bits >> root_;
            }
            e = table[e.value + index];
        }
        if (e.length == 0) [[unlikely]]
            return kInvalidSymbol;
        reader.Consume(e.length);
        return e.value;
    }

private:
    HuffmanStatus Build(std::vector<HuffmanCode>& codes, int rootBits, BitOrder order);
    void Reset();

    // Unbuilt: one bit indexes two entries that are no code.
    std::vector<HuffmanEntry> entries_ = std::vector<HuffmanEntry>(2);
    int root_ = 1;
    BitOrder order_ = BitOrder::MsbFirst;
    bool usable_ = false;
};

}  // namespace valtorinque
