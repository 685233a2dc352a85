// Top-ten table: score text, ranking, reading damaged files, safe rewriting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "game/Quorvex.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch directory; Write puts the table file in it, and the game's read
// and write functions are given that path directly.
class TopTen : public testing::Test {
protected:
    vtqtest::ScratchDir scratch;
    // Declared after scratch, so scratch is already constructed when Path is called here.
    fs::path dir = scratch.Path();
    // A test may leave the directory read-only; the scratch directory must still go.
    void TearDown() override { fs::permissions(dir, fs::perms::owner_all); }
    // Always the same file name, so each call replaces the text of the previous one.
    std::string Write(const std::string& text) {
        const auto path = (dir / "table.txt").string();
        vtqtest::WriteText(path, text);
        return path;
    }
    static std::string Read(const std::string& path) { return vtqtest::ReadText(path); }
    // Ten entries, Player0 to Player9, at 0 to 9 seconds with 10 in the last field, already in
    // rank order; each entry is 29 characters with line feeds.
    static std::string Table(const char* eol) {
        std::string text;
        for (int i = 0; i < 10; ++i) {
            text += "Player" + std::to_string(i) + eol;
            text += "00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":0000, 00010" + eol;
        }
        return text;
    }
};

// The fourth number is shown as four digits with a zero after it: 37 gives 0370 and 90 gives 0900;
// the fifth is padded to five digits.
TEST_F(TopTen, ScoreTextFormat) {
    char text[32];
    ScoreText(text, sizeof text, 0, 1, 5, 37, 42);
    EXPECT_STREQ(text, "00:01:05:0370, 00042");
    ScoreText(text, sizeof text, 0, 0, 0, 90, 2);
    EXPECT_STREQ(text, "00:00:00:0900, 00002");
}

TEST_F(TopTen, PathNamesTheBoard) {
    xDim = 10;
    yDim = 12;
    nMines = 20;
    char path[32];
    TopTenPath(path, sizeof path);
    EXPECT_STREQ(path, "datas/topten_10x12_20.txt");
}

// The carriage returns are dropped on reading, so writing back the same table gives the text with
// line feeds only.
TEST_F(TopTen, ReadsCrLfFilesAndWritesLineFeedsOnly) {
    const auto path = Write(Table("\r\n"));
    ASSERT_TRUE(ReadTopTen(path.c_str()));
    EXPECT_STREQ(HiScore[0].name, "Player0");
    EXPECT_STREQ(HiScore[9].score, "00:00:09:0000, 00010");
    ASSERT_TRUE(WriteTopTen(path.c_str()));
    EXPECT_EQ(Read(path), Table("\n"));
}

// A result equal to Player3's goes in at place 3 and pushes Player3 to 4 and Player9 out; after
// re-reading, the same time as Player9 with 11 instead of 10 is not placed and returns -1.
TEST_F(TopTen, TieGoesAheadAndSlowerIsNotPlaced) {
    const auto path = Write(Table("\n"));
    ASSERT_TRUE(ReadTopTen(path.c_str()));
    EXPECT_EQ(PlaceInTopTen("00:00:03:0000, 00010"), 3);
    EXPECT_STREQ(HiScore[3].name, "??????");
    EXPECT_STREQ(HiScore[4].name, "Player3");
    EXPECT_STREQ(HiScore[9].name, "Player8");  // Player9 dropped out
    ASSERT_TRUE(ReadTopTen(path.c_str()));
    EXPECT_EQ(PlaceInTopTen("00:00:09:0000, 00011"), -1);
    EXPECT_STREQ(HiScore[9].name, "Player9");
    EXPECT_EQ(PlaceInTopTen("00:00:00:0000, 00001"), 0);
}

// A missing file makes ReadTopTen return false and fill all ten places with the default entry,
// which ranks below a time just short of it.
TEST_F(TopTen, DefaultEntriesSortAfterRealResults) {
    ASSERT_FALSE(ReadTopTen((dir / "missing.txt").c_str()));
    for (const auto& e : HiScore) {
        EXPECT_STREQ(e.name, "NoName");
        EXPECT_STREQ(e.score, "59:59:59:1000, 10000");
    }
    EXPECT_EQ(PlaceInTopTen("59:59:59:0990, 99999"), 0);
}

// Damaged files still read as true; each case expects place 3 to be the default, and the length
// checks hold the name to 19 and the score to 23 characters.
TEST_F(TopTen, DamagedFilesFillInDefaultsWithinTheFields) {
    struct Case {
        std::string text;
        std::string name3;
        std::string score3;
    };
    const std::string longName(500, 'N');
    const std::string longScore(500, '9');
    // 70 characters of the table hold two full entries and part of the third, so place 3 and after
    // come from no entry; in the last case place 3 gets the 500-character name and score, which
    // read as the default.
    const Case cases[] = {
        {"", "NoName", "59:59:59:1000, 10000"},
        {"A\n00:00:01:0000, 00002\nB\n00:00:02", "NoName", "59:59:59:1000, 10000"},
        {Table("\n").substr(0, 70), "NoName", "59:59:59:1000, 10000"},
        {"a\nb\nc\nd\ne\nf\n" + longName + "\n" + longScore + "\n", "NoName", "59:59:59:1000, 10000"},
    };
    for (const auto& c : cases) {
        const auto path = Write(c.text);
        ASSERT_TRUE(ReadTopTen(path.c_str()));
        EXPECT_LE(std::strlen(HiScore[3].name), 19u);
        EXPECT_LE(std::strlen(HiScore[3].score), 23u);
        EXPECT_EQ(std::string(HiScore[3].name), c.name3);
        EXPECT_EQ(std::string(HiScore[3].score), c.score3);
        EXPECT_STREQ(HiScore[9].name, "NoName");
    }
}

// Entries the game could not have written read as the default entry; the others keep their
// names and scores, in score order, so a damaged line never ranks above a real result.
TEST_F(TopTen, OnlyEntriesInTheGamesOwnFormatAreKept) {
    struct Entry {
        std::string name, score;
        bool kept;
    };
    const Entry entries[] = {
        {"Alice", "00:00:05:0370, 00004", true},
        {"\x1b[2J\x1b]0;owned\x07", "00:00:01:0000, 00001", false},  // escape sequences in the name
        {"Carl", "\x1b[31m00:00:01:0000, 00001", false},             // ... and in the score line
        {"C1\xc2\x9b"
         "31m",
         "00:00:01:0000, 00001", false},                           // a C1 control (CSI) in UTF-8
        {"Zo\xc3\xab", "00:00:07:0000, 00009", true},              // UTF-8 letters are fine
        {"Dora", "0:00:01:0000, 00001", false},                    // one digit of hours
        {"Emil", "00:00:01:0000, 00001 ", false},                  // trailing blank
        {"Fay", "00:00:01:000, 00001", false},                     // three digits of milliseconds
        {std::string("Gu\0s", 4), "00:00:01:0000, 00001", false},  // a NUL byte
        {"Bob", "00:00:02:0000, 00003", true},
    };
    std::string text;
    for (const auto& e : entries) text += e.name + "\n" + e.score + "\n";
    // The three kept entries are ranked by time, Bob at 2 seconds before Alice at 5 and the UTF-8
    // name at 7; the seven refused ones fill the rest as defaults.
    ASSERT_TRUE(ReadTopTen(Write(text).c_str()));
    EXPECT_STREQ(HiScore[0].name, "Bob");
    EXPECT_STREQ(HiScore[0].score, "00:00:02:0000, 00003");
    EXPECT_STREQ(HiScore[1].name, "Alice");
    EXPECT_STREQ(HiScore[2].name, "Zo\xc3\xab");
    for (int i = 3; i < 10; ++i) {
        EXPECT_STREQ(HiScore[i].name, "NoName") << i;
        EXPECT_STREQ(HiScore[i].score, "59:59:59:1000, 10000") << i;
    }
}

// Each round writes bytes of which about a quarter are escape bytes and some are line feeds; no
// entry survives, so a ten-minute result ranks first.
TEST_F(TopTen, RandomBytesReadAsDefaultsAndRankBelowARealWinner) {
    std::mt19937 random(77);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(2000 + round * 100, '\0');
        for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? '\x1b' : random() % 7 == 0 ? '\n' : random());
        ASSERT_TRUE(ReadTopTen(Write(bytes).c_str()));
        for (const auto& e : HiScore) {
            EXPECT_STREQ(e.name, "NoName") << "round " << round;
            EXPECT_STREQ(e.score, "59:59:59:1000, 10000") << "round " << round;
        }
        EXPECT_EQ(PlaceInTopTen("00:10:00:0000, 00050"), 0);
    }
}

TEST_F(TopTen, UnwritableTableKeepsTheOldFile) {
    if (geteuid() == 0) {
        // Root writes anywhere; a path below a regular file cannot be created by anyone.
        const auto file = Write(Table("\n"));
        // A path whose parent is a regular file, so creating it fails for root as well.
        const auto path = file + "/below.txt";
        testing::internal::CaptureStderr();
        EXPECT_FALSE(WriteTopTen(path.c_str()));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
        EXPECT_EQ(Read(file), Table("\n"));
        return;
    }
    const auto path = Write(Table("\n"));
    // The directory becomes read-only while the table file keeps its owner's rights.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(ReadTopTen(path.c_str()));
    // The new first place makes the table in memory differ from the file, so unchanged file text
    // shows nothing was written.
    PlaceInTopTen("00:00:00:0000, 00001");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteTopTen(path.c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
    EXPECT_EQ(Read(path), Table("\n"));
}

}  // namespace
