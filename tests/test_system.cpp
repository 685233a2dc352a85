// System services: input latching, numbers and strings, the random generator, files,
// and the parameter table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "support/scratch.h"

namespace {

// Each callback latches only its latest event: the second key press replaces the first, so KeyDown
// gives 66 once and then 0. Press and release of mouse button 0 latch separately, and each getter
// reports 1 once and then clears its own latch.
TEST(Input, GettersReturnTheLatestEventOnce) {
    GLFEW_KeyBoard(nullptr, 65, 30, 1, 0);
    GLFEW_KeyBoard(nullptr, 66, 48, 1, 0);
    EXPECT_EQ(System_KeyDown(), 66u);
    EXPECT_EQ(System_KeyDown(), 0u);
    GLFEW_Mouse(nullptr, 0, 1, 0);
    GLFEW_Mouse(nullptr, 0, 0, 0);
    EXPECT_EQ(System_MouseDown(), 1u);
    EXPECT_EQ(System_MouseUp(), 1u);
    EXPECT_EQ(System_MouseDown(), 0u);
    EXPECT_EQ(System_MouseUp(), 0u);
}

// Bytes are given low first: 0x34 + 0x92 × 256 = 0x9234, which is 37428 unsigned and 37428 − 65536
// = −28108 signed. MakeUDWord uses only the low byte 0x12 of its last argument 0x1312.
TEST(Numbers, WordsAndClamps) {
    EXPECT_EQ(System_MakeWord(0x34, 0x92), -28108);
    EXPECT_EQ(System_MakeUWord(0x34, 0x92), 37428);
    EXPECT_EQ(System_MakeUDWord(0x78, 0x56, 0x34, 0x1312), 0x12345678u);
    EXPECT_EQ(System_Clamp(5, 0, 3), 3);
    EXPECT_EQ(System_Clamp(-5, 0, 3), 0);
    EXPECT_EQ(System_min(-2, 1), -2);
}

struct StrToIntCase {
    const char* text;
    uint32_t value;
};

// Leading spaces are skipped and characters are not checked as digits: in "1a", 'a' adds 97 − 48 =
// 49 to 1 × 10, giving 59. The result is 32 bits wide, so "300" cut to a byte is 300 − 256 = 44.
TEST(Strings, StrToInt) {
    const StrToIntCase cases[] = {{"007", 7},    {"  12", 12}, {"", 0},    {"300", 300},
                                  {"   000", 0}, {"64", 64},   {"1a", 59}, {"4294967295", 4294967295u}};
    for (const auto& c : cases) EXPECT_EQ(System_StrToInt(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(static_cast<uint8_t>(System_StrToInt("300")), 44);
    // A text longer than an 8-bit index ends after 255 characters instead of wrapping.
    const std::string longText = std::string(400, '0') + "12";
    EXPECT_EQ(System_StrToInt(longText.c_str()), 0u);
    // The 255th character is the 7, and the ones after it are never read.
    const std::string longDigits = std::string(254, '0') + "7" + std::string(100, '1');
    EXPECT_EQ(System_StrToInt(longDigits.c_str()), 7u);
}

TEST(Strings, IntToStrAndItoa) {
    char buf[32];
    System_IntToStr(0, buf);
    EXPECT_STREQ(buf, "0");
    System_IntToStr(4294967295u, buf);
    EXPECT_STREQ(buf, "4294967295");
    EXPECT_STREQ(System_itoa(-42, buf, 16), "-42");
}

TEST(Strings, CopyConcatAndLength) {
    char buf[32];
    System_StrCpy(buf, "Quor");
    System_StrCat(buf, "vex");
    EXPECT_STREQ(buf, "Quorvex");
    EXPECT_EQ(System_StrLen(buf), 7);
    EXPECT_EQ(System_StrLen(std::string(70000, 'x').c_str()), 65535);  // saturates, no wrap
}

TEST(Strings, ReadNumberAndHex) {
    uint32_t pos = 0;
    // ReadNumber steps over one separator after a number, so pos lands on 4, the start of "45". A
    // field holds at most seven digits.
    EXPECT_EQ(System_ReadNumber("123 45", &pos), 123u);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(System_ReadNumber("123 45", &pos), 45u);
    EXPECT_EQ(pos, 6u);  // the end of the text ends the field and stays in place
    pos = 0;
    EXPECT_EQ(System_ReadNumber("12345678", &pos), 1234567u);
    EXPECT_EQ(pos, 8u);  // the eighth character is stepped over unread
    for (const char* text : {"1f", "1F"}) {
        pos = 0;
        // ReadHexNumber reads exactly the given count of digits, in either letter case.
        EXPECT_EQ(System_ReadHexNumber(text, &pos, 2), 31);
        EXPECT_EQ(pos, 2u);
    }
    pos = 0;
    EXPECT_EQ(System_ReadHexNumber("FFFF", &pos, 4), 65535);
    pos = 0;
    System_StrSkipSpace("   x", &pos);
    EXPECT_EQ(pos, 3u);
}

// The offset bridges letters that differ by 32, so "AB" matches "ab". On success pos holds the
// match's start; on failure it is left unchanged. An empty pattern matches at 0 in a non-empty
// text but not in an empty one.
TEST(Strings, SearchWithCaseOffset) {
    uint32_t pos = 0;
    EXPECT_EQ(System_StrSearch("xxab", "AB", &pos, 32), 1);
    EXPECT_EQ(pos, 2u);
    pos = 0;
    EXPECT_EQ(System_StrSearch("xxab", "AB", &pos, 0), 0);
    EXPECT_EQ(pos, 0u);
    pos = 3;
    EXPECT_EQ(System_StrSearch("abcabc", "abc", &pos, 0), 1);
    EXPECT_EQ(pos, 3u);
    pos = 0;
    EXPECT_EQ(System_StrSearch("aab", "ab", &pos, 0), 1);  // resumes after a failed partial match
    EXPECT_EQ(pos, 1u);
    pos = 0;
    EXPECT_EQ(System_StrSearch("xy", "", &pos, 0), 1);
    EXPECT_EQ(pos, 0u);
    pos = 0;
    EXPECT_EQ(System_StrSearch("", "", &pos, 0), 0);
    pos = 0;
    EXPECT_EQ(System_StrSearch("xa", "ab", &pos, 0), 0);  // a match may not run past the text
}

// Starting from two zero states, each call advances both 16-bit states. The pinned triples catch
// any change to the update, and the last call checks one step from nonzero states.
TEST(Random, WorkedSequence) {
    System_RND = 0;
    System_RND2 = 0;
    const uint16_t rnd[3] = {4726, 53720, 33279}, rnd2[3] = {22083, 52751, 44090}, results[3] = {83, 51, 90};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(System_RaNDom(100), results[i]);
        EXPECT_EQ(System_RND, rnd[i]);
        EXPECT_EQ(System_RND2, rnd2[i]);
    }
    System_RND = 0x1234;
    System_RND2 = 0xABCD;
    System_RaNDom(1);
    EXPECT_EQ(System_RND, 0x7B13);
    EXPECT_EQ(System_RND2, 0x6899);
}

TEST(Random, RandomizeStaysWithinSixteenBits) {
    System_RaNDomize();
    EXPECT_LE(System_RND, 65532);
    EXPECT_LE(System_RND2, 65532);
}

// Each test gets its own scratch directory; Write creates a text file there and returns its full
// path.
class Files : public testing::Test {
protected:
    vtqtest::ScratchDir dir;
    std::string Write(const char* name, const std::string& text) {
        const auto path = dir / name;
        vtqtest::WriteText(path, text);
        return path;
    }
};

TEST_F(Files, ExistsTests) {
    const auto file = Write("a.txt", "x");
    EXPECT_EQ(System_FileExists(file.c_str()), 1);
    EXPECT_EQ(System_FileExists((dir / "missing").c_str()), 0);
    EXPECT_EQ(System_DirectoryExists(dir.Path().c_str()), 1);
    EXPECT_EQ(System_DirectoryExists(file.c_str()), 0);
}

TEST_F(Files, LoadTextFileNeverWritesPastTheBuffer) {
    const auto file = Write("shader.txt", "void main() {}\n");
    char exact[16];
    // The size counts the terminator: 15 characters fit in 16 and are returned. With 8, only 7 are
    // copied before the terminator, and the sentinel at index 8 stays. A missing file returns 0
    // and leaves the buffer as it was.
    EXPECT_EQ(System_LoadTextFile(file.c_str(), exact, sizeof exact), 15u);
    EXPECT_STREQ(exact, "void main() {}\n");
    std::vector<char> small(8, 'Z');
    small.push_back('#');  // a sentinel just past what the loader may use
    EXPECT_EQ(System_LoadTextFile(file.c_str(), small.data(), 8), 7u);
    EXPECT_STREQ(small.data(), "void ma");
    EXPECT_EQ(small[8], '#');
    char untouched[4] = {'a', 'b', 'c', '\0'};
    EXPECT_EQ(System_LoadTextFile((dir / "missing").c_str(), untouched, sizeof untouched), 0u);
    EXPECT_STREQ(untouched, "abc");
}

TEST(Parameters, StoredInOrderAndNeverPastTheTable) {
    std::vector<std::string> words;
    for (int i = 0; i < 20; ++i) words.push_back("word" + std::to_string(i));
    words[2] = std::string(300, 'x');
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The table is cleared first, so entries left by earlier calls cannot pass the checks. The
    // count reports all 20 words, while each stored entry keeps at most 127 characters plus the
    // terminator.
    std::memset(System_ParamStr, 0, sizeof System_ParamStr);
    Valtorinque_SetParamCount(static_cast<int32_t>(words.size()));
    Valtorinque_SetParamStr(argv.data());
    EXPECT_EQ(Valtorinque_ParamCount(), 20);
    EXPECT_STREQ(Valtorinque_ParamStr(0), "word0");
    EXPECT_STREQ(Valtorinque_ParamStr(1), "word1");
    EXPECT_EQ(std::strlen(Valtorinque_ParamStr(2)), 127u);  // truncated to the entry
    EXPECT_STREQ(Valtorinque_ParamStr(3), "word3");
    EXPECT_STREQ(Valtorinque_ParamStr(15), "word15");  // words past the sixteenth are ignored
}

}  // namespace
