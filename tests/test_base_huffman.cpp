// The Huffman table builder and decoder: deflate's fixed codes and the JPEG standard's typical
// tables against the code words the standards list, refused and incomplete codes, second-level
// tables, and random complete codes in both bit orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/BitReader.h"
#include "base/Huffman.h"

using valtorinque::BitOrder;
using valtorinque::HuffmanCode;
using valtorinque::HuffmanStatus;
using valtorinque::HuffmanTable;
using valtorinque::LsbBitReader;
using valtorinque::MsbBitReader;

namespace {

constexpr int kInvalid = HuffmanTable::kInvalidSymbol;

// Packs a sequence of bits ('0'/'1', in stream order) into bytes: from the top of each byte for
// most-significant-first streams, from the bottom for deflate's order.
std::vector<uint8_t> Pack(const std::string& bits, BitOrder order) {
    std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] != '1') continue;
        const int shift = order == BitOrder::MsbFirst ? 7 - int(i & 7) : int(i & 7);
        bytes[i >> 3] |= uint8_t(1 << shift);
    }
    return bytes;
}

std::string Word(uint32_t code, int length) {
    std::string s;
    for (int b = length - 1; b >= 0; --b) s += ((code >> b) & 1) ? '1' : '0';
    return s;
}

// Decodes one code word (followed by filler bits, so that the look-ahead sees data) and returns
// the symbol; `used` receives the bits consumed.
int DecodeWord(const HuffmanTable& table, const std::string& word, size_t* used) {
    const std::string bits = word + "0101100111000";
    const std::vector<uint8_t> bytes = Pack(bits, table.Order());
    int symbol;
    if (table.Order() == BitOrder::MsbFirst) {
        MsbBitReader r(bytes);
        symbol = table.Decode(r);
        *used = r.BitPosition();
    } else {
        LsbBitReader r(bytes);
        symbol = table.Decode(r);
        *used = r.BitPosition();
    }
    return symbol;
}

struct Listed {
    int symbol;
    const char* word;
};

void ExpectWords(const HuffmanTable& table, const std::vector<Listed>& listed, const char* what) {
    for (const Listed& l : listed) {
        size_t used = 0;
        EXPECT_EQ(DecodeWord(table, l.word, &used), l.symbol) << what << " root " << table.RootBits() << " " << l.word;
        EXPECT_EQ(used, std::string(l.word).size()) << what << " " << l.word;
    }
}

// ---- Deflate's fixed codes (RFC 1951, 3.2.6) ----

std::vector<uint8_t> FixedLiteralLengths() {
    std::vector<uint8_t> lengths(288);
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return lengths;
}

TEST(Huffman, DeflateFixedCodesDecodeAsTheRfcListsThem) {
    // The RFC's table: 0-143 are 00110000..10111111, 144-255 are 110010000..111111111,
    // 256-279 are 0000000..0010111, 280-287 are 11000000..11000111.
    const std::vector<Listed> literals = {
        {0, "00110000"},    {65, "01110001"}, {143, "10111111"}, {144, "110010000"}, {200, "111001000"},
        {255, "111111111"}, {256, "0000000"}, {279, "0010111"},  {280, "11000000"},  {287, "11000111"},
    };
    const std::vector<uint8_t> lengths = FixedLiteralLengths();
    for (int root : {5, 7, 9, 10}) {
        HuffmanTable table;
        ASSERT_EQ(table.BuildFromLengths(lengths, root, BitOrder::LsbFirst), HuffmanStatus::Complete);
        ExpectWords(table, literals, "literal/length");
    }
    // Distances: five-bit codes equal to the symbol. All 32 form a complete code; the 30 that
    // can occur leave two words unused.
    const std::vector<Listed> distances = {{0, "00000"}, {1, "00001"}, {6, "00110"}, {17, "10001"}, {29, "11101"}};
    for (int count : {30, 32}) {
        HuffmanTable table;
        const std::vector<uint8_t> five(count, 5);
        EXPECT_EQ(table.BuildFromLengths(five, 9, BitOrder::LsbFirst),
                  count == 32 ? HuffmanStatus::Complete : HuffmanStatus::Incomplete);
        ExpectWords(table, distances, "distance");
        size_t used = 99;
        EXPECT_EQ(DecodeWord(table, "11110", &used), count == 32 ? 30 : kInvalid);
        EXPECT_EQ(used, count == 32 ? 5u : 0u);
    }
}

// A literal stream written bit by bit, the way deflate sends codes: the fixed table decodes it
// from the least-significant end of each byte.
TEST(Huffman, DeflateFixedCodesDecodeAStream) {
    HuffmanTable table;
    ASSERT_EQ(table.BuildFromLengths(FixedLiteralLengths(), 9, BitOrder::LsbFirst), HuffmanStatus::Complete);
    // "Hi!" and end of block: H = 0x48 -> 0x30 + 0x48, i = 0x69 -> 0x30 + 0x69, ! = 0x21.
    const std::string bits = std::string("01111000") + "10011001" + "01010001" + "0000000";
    const std::vector<uint8_t> bytes = Pack(bits, BitOrder::LsbFirst);
    EXPECT_EQ(bytes[0], 0x1E);  // 01111000 from the low end
    LsbBitReader r(bytes);
    for (int expected : {int('H'), int('i'), int('!'), 256}) EXPECT_EQ(table.Decode(r), expected);
    EXPECT_EQ(r.BitPosition(), bits.size());
    EXPECT_FALSE(r.Overrun());
}

// ---- JPEG's typical tables (ITU T.81, Annex K.3) ----

const std::vector<uint8_t> kLumaDcCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kLumaDcValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::vector<uint8_t> kLumaAcCounts = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
const std::vector<uint8_t> kLumaAcValues = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

TEST(Huffman, JpegTypicalTablesDecodeAsTheStandardListsThem) {
    // Table K.3: luminance DC differences by category.
    const std::vector<Listed> dc = {{0, "00"},      {1, "010"},       {5, "110"},       {6, "1110"},
                                    {9, "1111110"}, {10, "11111110"}, {11, "111111110"}};
    // Table K.5: luminance AC codes by run/size.
    const std::vector<Listed> ac = {
        {0x00, "1010"},
        {0x01, "00"},
        {0x02, "01"},
        {0x03, "100"},
        {0x04, "1011"},
        {0x05, "11010"},
        {0x06, "1111000"},
        {0x08, "1111110110"},
        {0x09, "1111111110000010"},
        {0x11, "1100"},
        {0x12, "11011"},
        {0x13, "1111001"},
        {0xF0, "11111111001"},
        {0xFA, "1111111111111110"},
        {0xA1, "111111010"},
    };
    for (int root : {4, 9, 16}) {
        HuffmanTable dcTable, acTable;
        ASSERT_EQ(dcTable.BuildFromCounts(kLumaDcCounts, kLumaDcValues, root, BitOrder::MsbFirst),
                  HuffmanStatus::Incomplete);  // the all-ones word is reserved
        ASSERT_EQ(acTable.BuildFromCounts(kLumaAcCounts, kLumaAcValues, root, BitOrder::MsbFirst),
                  HuffmanStatus::Incomplete);
        ExpectWords(dcTable, dc, "luminance DC");
        ExpectWords(acTable, ac, "luminance AC");
        size_t used = 99;
        EXPECT_EQ(DecodeWord(dcTable, "111111111", &used), kInvalid);
        EXPECT_EQ(used, 0u);
        EXPECT_EQ(DecodeWord(acTable, "1111111111111111", &used), kInvalid);
        EXPECT_EQ(used, 0u);
    }
}

// ---- Refused and incomplete codes ----

TEST(Huffman, OverSubscribedCodesAreRefused) {
    const std::vector<std::vector<uint8_t>> lengthSets = {
        {1, 1, 1}, {1, 2, 2, 2}, {2, 2, 2, 2, 3}, {0, 3, 3, 3, 3, 3, 3, 3, 3, 3}, std::vector<uint8_t>(65, 6)};
    for (const auto& lengths : lengthSets) {
        HuffmanTable table;
        EXPECT_EQ(table.BuildFromLengths(lengths, 9, BitOrder::LsbFirst), HuffmanStatus::OverSubscribed)
            << lengths.size() << " lengths";
        EXPECT_FALSE(table.Usable());
        size_t used = 99;
        EXPECT_EQ(DecodeWord(table, "000000000", &used), kInvalid);
        EXPECT_EQ(used, 0u);
    }
    // DHT counts claiming five codes of length 2.
    HuffmanTable jpeg;
    const std::vector<uint8_t> counts = {0, 5}, symbols = {1, 2, 3, 4, 5};
    EXPECT_EQ(jpeg.BuildFromCounts(counts, symbols, 9, BitOrder::MsbFirst), HuffmanStatus::OverSubscribed);
    // Counts that do not match the symbols, lengths beyond the limit, and a bad root width.
    EXPECT_EQ(jpeg.BuildFromCounts(counts, std::vector<uint8_t>{1, 2}, 9, BitOrder::MsbFirst), HuffmanStatus::Invalid);
    EXPECT_EQ(jpeg.BuildFromLengths(std::vector<uint8_t>{1, 25}, 9, BitOrder::MsbFirst), HuffmanStatus::Invalid);
    EXPECT_EQ(jpeg.BuildFromLengths(std::vector<uint8_t>{1, 1}, 0, BitOrder::MsbFirst), HuffmanStatus::Invalid);
    EXPECT_FALSE(jpeg.Usable());
}

TEST(Huffman, ClashingExplicitCodesAreRefused) {
    struct Case {
        const char* name;
        std::vector<HuffmanCode> codes;
        HuffmanStatus status;
    };
    const Case cases[] = {
        {"too_many", {{0b0, 1, 0}, {0b1, 1, 1}, {0b00, 2, 2}}, HuffmanStatus::OverSubscribed},
        {"prefix_in_first_level", {{0b0, 1, 0}, {0b00, 2, 1}, {0b01, 2, 2}}, HuffmanStatus::Invalid},
        {"same_word_twice", {{0b10, 2, 0}, {0b10, 2, 1}}, HuffmanStatus::Invalid},
        {"short_prefix_of_long", {{0b1, 1, 0}, {0b1000000000, 10, 1}}, HuffmanStatus::Invalid},
        {"clash_in_second_level",
         {{0b0, 1, 0}, {0b10000000000, 11, 1}, {0b100000000001, 12, 2}},
         HuffmanStatus::Invalid},
        {"code_wider_than_length", {{0b100, 2, 0}}, HuffmanStatus::Invalid},
        {"non_canonical_complete", {{0b1, 1, 0}, {0b01, 2, 1}, {0b00, 2, 2}}, HuffmanStatus::Complete},
    };
    for (const Case& c : cases) {
        HuffmanTable table;
        EXPECT_EQ(table.BuildFromCodes(c.codes, 4, BitOrder::MsbFirst), c.status) << c.name;
        EXPECT_EQ(table.Usable(), c.status == HuffmanStatus::Complete) << c.name;
    }
    // The non-canonical code decodes by its own words.
    HuffmanTable table;
    const std::vector<HuffmanCode> codes = {{0b1, 1, 7}, {0b01, 2, 8}, {0b00, 2, 9}};
    ASSERT_EQ(table.BuildFromCodes(codes, 4, BitOrder::MsbFirst), HuffmanStatus::Complete);
    ExpectWords(table, {{7, "1"}, {8, "01"}, {9, "00"}}, "explicit");
}

TEST(Huffman, IncompleteCodesDecodeTheirWordsAndReportTheRest) {
    struct Case {
        const char* name;
        std::vector<uint8_t> lengths;
        std::vector<Listed> words;
        std::vector<const char*> invalid;
    };
    const Case cases[] = {
        // Deflate's single distance code: one word of one bit.
        {"single_code", {0, 1}, {{1, "0"}}, {"1"}},
        {"no_codes", {0, 0, 0}, {}, {"0", "1", "111111111111"}},
        {"long_gap", {1, 3, 12}, {{0, "0"}, {1, "100"}, {2, "101000000000"}}, {"11", "101000000001", "1011"}},
    };
    for (BitOrder order : {BitOrder::MsbFirst, BitOrder::LsbFirst}) {
        for (const Case& c : cases) {
            HuffmanTable table;
            EXPECT_EQ(table.BuildFromLengths(c.lengths, 4, order), HuffmanStatus::Incomplete) << c.name;
            ASSERT_TRUE(table.Usable());
            ExpectWords(table, c.words, c.name);
            for (const char* word : c.invalid) {
                size_t used = 99;
                EXPECT_EQ(DecodeWord(table, word, &used), kInvalid) << c.name << " " << word;
                EXPECT_EQ(used, 0u) << c.name << " " << word;
            }
        }
    }
}

// ---- Random complete codes in both bit orders ----

// Lengths of a random complete code: leaves of a random binary tree no deeper than maxLength.
std::vector<uint8_t> RandomCompleteLengths(std::mt19937& rng, int leaves, int maxLength) {
    std::vector<uint8_t> lengths = {1, 1};
    while (int(lengths.size()) < leaves) {
        const size_t pick = rng() % lengths.size();
        if (lengths[pick] >= maxLength) {
            if (std::all_of(lengths.begin(), lengths.end(), [&](uint8_t l) { return l >= maxLength; })) break;
            continue;
        }
        ++lengths[pick];
        lengths.push_back(lengths[pick]);
    }
    return lengths;
}

TEST(Huffman, RandomCompleteCodesRoundTripInBothOrders) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        const int maxLength = 1 + int(rng() % 16);
        std::vector<uint8_t> shape = RandomCompleteLengths(rng, 2 + int(rng() % 120), maxLength);
        // Scatter the lengths over a symbol range with unused symbols between them.
        std::vector<uint8_t> lengths(shape.size() * 2, 0);
        std::vector<size_t> slots(lengths.size());
        for (size_t i = 0; i < slots.size(); ++i) slots[i] = i;
        std::shuffle(slots.begin(), slots.end(), rng);
        for (size_t i = 0; i < shape.size(); ++i) lengths[slots[i]] = shape[i];

        // Canonical words computed here: symbols sorted by length, then by value, counting up.
        std::vector<int> order;
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s]) order.push_back(int(s));
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
        std::vector<std::string> words(lengths.size());
        uint64_t code = 0;
        int previous = lengths[order[0]];
        for (int s : order) {
            code <<= lengths[s] - previous;
            previous = lengths[s];
            words[s] = Word(uint32_t(code), lengths[s]);
            ++code;
        }
        ASSERT_EQ(code, uint64_t(1) << previous) << "the shape is complete";

        std::vector<int> message;
        std::string bits;
        for (int i = 0; i < 300; ++i) {
            const int s = order[rng() % order.size()];
            message.push_back(s);
            bits += words[s];
        }
        const int root = 1 + int(rng() % 10);
        for (BitOrder bitOrder : {BitOrder::MsbFirst, BitOrder::LsbFirst}) {
            HuffmanTable table;
            ASSERT_EQ(table.BuildFromLengths(lengths, root, bitOrder), HuffmanStatus::Complete);
            const std::vector<uint8_t> bytes = Pack(bits, bitOrder);
            auto check = [&](auto reader) {
                for (size_t i = 0; i < message.size(); ++i)
                    ASSERT_EQ(table.Decode(reader), message[i]) << "round " << round << " symbol " << i;
                EXPECT_EQ(reader.BitPosition(), bits.size());
                EXPECT_FALSE(reader.Overrun());
            };
            if (bitOrder == BitOrder::MsbFirst) {
                check(MsbBitReader(bytes));
            } else {
                check(LsbBitReader(bytes));
            }
        }
        // The same words given explicitly build the same decoder.
        std::vector<HuffmanCode> explicitCodes;
        for (int s : order)
            explicitCodes.push_back({uint32_t(std::stoul(words[s], nullptr, 2)), lengths[s], uint16_t(s)});
        std::shuffle(explicitCodes.begin(), explicitCodes.end(), rng);
        HuffmanTable table;
        ASSERT_EQ(table.BuildFromCodes(explicitCodes, root, BitOrder::MsbFirst), HuffmanStatus::Complete);
        const std::vector<uint8_t> bytes = Pack(bits, BitOrder::MsbFirst);
        MsbBitReader reader(bytes);
        for (size_t i = 0; i < message.size(); ++i) ASSERT_EQ(table.Decode(reader), message[i]) << "explicit";
    }
}

}  // namespace
