// RGB <-> YCbCr pixel conversion and number texts between positional bases and Roman
// numerals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extra/extra.h"

namespace {

TEST(ExtraColour, RGBtoYCbCr) {
    struct Case {
        uint32_t r, g, b;
        uint8_t y, cb, cr;
        int32_t ret;
    };
    // Full-range BT.601 values, truncated toward zero.
    const Case cases[] = {
        {255, 255, 255, 255, 128, 127, 127},  // Cr of exactly 128 comes out a hair below it
        {0, 0, 0, 0, 128, 128, 128},         {255, 0, 0, 76, 84, 255, 255},
        {0, 255, 0, 149, 43, 21, 21},        {0, 0, 255, 29, 255, 107, 107},
        {12, 200, 77, 129, 98, 44, 44},      {256 + 12, 512 + 200, 77, 129, 98, 44, 44},  // inputs are taken modulo 256
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(Extra_RGBtoYCbCr(c.r, c.g, c.b), c.ret);
        EXPECT_EQ(Extra_GetYluma(), c.y);
        EXPECT_EQ(Extra_GetChromaBlue(), c.cb);
        EXPECT_EQ(Extra_GetChromaRed(), c.cr);
        EXPECT_EQ(Extra_Yluma, c.y);
    }
}

TEST(ExtraColour, YCbCrtoRGBWrapsInsteadOfClamping) {
    struct Case {
        uint32_t y, cb, cr;
        uint8_t r, g, b;
        int32_t ret;
    };
    const Case cases[] = {
        {255, 128, 255, 177, 164, 255, 255},  // R computes to 433 and is stored as 433 - 256
        {0, 0, 128, 0, 44, 30, -226},         // B computes to -226
        {100, 50, 200, 200, 75, 218, -38},
        {128, 128, 128, 128, 128, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "," << c.cb << "," << c.cr);
        EXPECT_EQ(Extra_YCbCrtoRGB(c.y, c.cb, c.cr), c.ret);
        EXPECT_EQ(Extra_Red, c.r);
        EXPECT_EQ(Extra_Green, c.g);
        EXPECT_EQ(Extra_Blue, c.b);
    }
}

TEST(ExtraColour, RoundTripStaysClose) {
    // The two directions must be inverse to each other up to truncation.
    auto dist = [](int a, int b) {
        const int d = std::abs(a - b) % 256;
        return std::min(d, 256 - d);
    };
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 51) {
                Extra_RGBtoYCbCr(r, g, b);
                Extra_YCbCrtoRGB(Extra_GetYluma(), Extra_GetChromaBlue(), Extra_GetChromaRed());
                ASSERT_LE(dist(Extra_Red, r), 3) << r << "," << g << "," << b;
                ASSERT_LE(dist(Extra_Green, g), 3) << r << "," << g << "," << b;
                ASSERT_LE(dist(Extra_Blue, b), 3) << r << "," << g << "," << b;
            }
}

TEST(ExtraRoman, TableLayout) {
    EXPECT_EQ(sizeof(Extra_Rome), 300u);
    EXPECT_EQ(Extra_Rome[0].Value, 1);
    EXPECT_STREQ(Extra_Rome[0].Text, "I");
    EXPECT_EQ(Extra_Rome[16].Value, 80);
    EXPECT_STREQ(Extra_Rome[16].Text, "LXXX");
    EXPECT_EQ(Extra_Rome[29].Value, 3000);
    EXPECT_STREQ(Extra_Rome[29].Text, "MMM");
    for (const ExtraRomanEntry& e : Extra_Rome) EXPECT_EQ(e.Text[7], '\0') << e.Value;
}

std::string Convert(uint8_t from, uint8_t to, const char* src) {
    char dst[64];
    std::memset(dst, 'x', sizeof dst);
    Extra_Convert(from, to, src, dst);
    return std::string(dst, strnlen(dst, sizeof dst));
}

TEST(ExtraConvert, Table) {
    struct Case {
        uint8_t from, to;
        const char* src;
        const char* want;
    };
    const Case cases[] = {
        // positional to positional
        {16, 10, "ff", "255"},
        {16, 10, "FF", "255"},
        {16, 10, "a", "10"},
        {10, 2, "10", "1010"},
        {10, 16, "255", "FF"},
        {10, 36, "35", "Z"},
        {10, 36, "36", "10"},
        {36, 10, "zz", "1295"},
        {8, 10, "777", "511"},
        {10, 10, "0", "0"},
        {10, 10, "000", "0"},
        {10, 16, "4294967295", "FFFFFFFF"},
        {10, 2, "4294967295", "11111111111111111111111111111111"},
        {10, 10, "4294967296", "0"},  // the value is kept in 32 bits
        {10, 10, "4294967297", "1"},
        {2, 10, "12", "4"},    // digits are not checked against the base
        {10, 10, "1 ", "42"},  // a space counts as digit 32
        // Roman
        {10, 0, "1994", "MCMXCIV"},
        {0, 10, "MCMXCIV", "1994"},
        {0, 10, "XIV", "14"},
        {0, 10, "VIII", "8"},
        {0, 10, "MMMDCCCLXXXVIII", "3888"},
        {10, 0, "3888", "MMMDCCCLXXXVIII"},
        {10, 0, "3999", "MMMCMXCIX"},
        {10, 0, "1", "I"},
        {10, 0, "4000", ""},
        {10, 0, "0", ""},
        {10, 0, "12345", "IMMCCCXLV"},  // digits above the thousands are written unscaled
        {0, 10, "xiv", "0"},            // upper case only
        {0, 10, "XQV", "10"},           // reading stops at a character no numeral starts with
        {0, 10, "IIII", "4"},           // III, then I
        {0, 0, "MCMXCIV", "MCMXCIV"},
        // empty input
        {10, 10, "", ""},
        {0, 0, "", ""},
        // targets without digits of their own
        {10, 1, "5", ""},
        {10, 37, "5", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.from, c.to, c.src), c.want) << +c.from << "->" << +c.to << " \"" << c.src << "\"";
    }
}

TEST(ExtraConvert, RomanRoundTripForEveryExactValue) {
    for (int v = 1; v <= 3999; ++v) {
        const std::string dec = std::to_string(v);
        const std::string roman = Convert(10, 0, dec.c_str());
        ASSERT_FALSE(roman.empty()) << v;
        ASSERT_LE(roman.size(), 15u) << v;
        ASSERT_EQ(Convert(0, 10, roman.c_str()), dec) << roman;
    }
}

TEST(ExtraConvert, LongestOutputsFitTheDocumentedSizes) {
    // 32 binary digits or the longest Roman text of a 32-bit value, plus the NUL.
    char bin[33];
    Extra_Convert(10, 2, "4294967295", bin);
    EXPECT_EQ(std::string(bin), std::string(32, '1'));
    char roman[41];
    Extra_Convert(10, 0, "3888888888", roman);  // 3 and five 8s unscaled, then 8888
    EXPECT_EQ(std::string(roman),
              "III"
              "VIIIVIIIVIIIVIIIVIII"
              "DCCCLXXXVIII");
}

}  // namespace
