// Minefield rules: command line, generation, clicks, flood fill, end of game, clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "extra/extra.h"
#include "framework/valtorinque.h"
#include "game/Quorvex.h"

namespace {

void SetCommandLine(std::vector<std::string> words) {
    words.insert(words.begin(), "Quorvex");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Valtorinque_SetParamCount(static_cast<int32_t>(words.size()));
    Valtorinque_SetParamStr(argv.data());
}

// A board of the given size with every cell covered and empty, heap 0 ready for flood fills.
void EmptyBoard(uint8_t w, uint8_t h) {
    xDim = w;
    yDim = h;
    nMines = 0;
    for (int x = 0; x < MAX_DIM; ++x)
        for (int y = 0; y < MAX_DIM; ++y) MineField[x][y] = MineCell{0, 1, 0, {0, 0, 0}, {0, 0, 0}, 0};
    Extra_InitHeap();
    Extra_CreateHeap(0, 3u * w * h);
    Extra_SetHeap(0, 0);
    mb = 0;
}

// Puts mines and recomputes counts the way the generator does, for hand-made boards.
void PlaceMines(std::initializer_list<std::pair<int, int>> mines) {
    for (auto [x, y] : mines) MineField[x][y].content = 4;
    nMines = static_cast<uint8_t>(mines.size());
    for (int x = 0; x < xDim; ++x)
        for (int y = 0; y < yDim; ++y) {
            MineCell& c = MineField[x][y];
            if (c.content == 4) continue;
            c.count = 0;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx || dy) && nx >= 0 && ny >= 0 && nx < xDim && ny < yDim && MineField[nx][ny].content == 4)
                        ++c.count;
                }
            c.content = c.count ? 5 : 0;
        }
}

void Click(int x, int y, uint8_t button) {
    mx = static_cast<uint8_t>(x);
    my = static_cast<uint8_t>(y);
    mb = 1;
    DoSomething(button);
}

// Runs timer ticks until the move's turns are over (or a safety limit).
void SettleTurns() {
    for (int i = 0; i < 1000 && mb == 1; ++i) Timer();
}

// A command line and what it plays. refusal: nullptr when it is valid (or empty) and nothing
// may appear on stderr; otherwise a phrase the one stderr line must give as the reason.
struct CommandLineCase {
    std::vector<std::string> words;
    int x, y, mines;
    const char* refusal;
};

std::ostream& operator<<(std::ostream& out, const CommandLineCase& c) {
    for (size_t i = 0; i < c.words.size(); ++i) out << (i ? " " : "") << testing::PrintToString(c.words[i]);
    return out;
}

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, PlaysTheBoardOrSaysWhyNot) {
    const auto& c = GetParam();
    SetCommandLine(c.words);
    testing::internal::CaptureStderr();
    ReadCommandLine();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(xDim, c.x);
    EXPECT_EQ(yDim, c.y);
    EXPECT_EQ(nMines, c.mines);
    if (!c.refusal) {
        EXPECT_EQ(err, "");
        return;
    }
    // One line: what was given, why it is refused, which board is played instead.
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
    EXPECT_NE(err.find("10 x 10 with 20 mines"), std::string::npos) << err;
    for (const auto& word : c.words) {
        const bool printable =
            std::all_of(word.begin(), word.end(), [](unsigned char b) { return b >= 0x20 && b < 0x7f; });
        if (printable) {
            EXPECT_NE(err.find(word), std::string::npos) << word << " not in " << err;
        }
    }
    // Nothing given reaches the terminal as a control character.
    for (size_t i = 0; i + 1 < err.size(); ++i)
        EXPECT_TRUE(static_cast<unsigned char>(err[i]) >= 0x20 && err[i] != 0x7f) << "byte " << i << " of " << err;
}

const char* const kNotANumber = "is not a plain decimal number";
const char* const kBadSize = "is outside 2-64";
const char* const kOver255 = "over 255";
const char* const kNoFreeCell = "no free cell";
const char* const kThreeWords = "expected three numbers";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        // Valid, and no arguments at all: silent.
        CommandLineCase{{}, 10, 10, 20, nullptr}, CommandLineCase{{"64", "64", "255"}, 64, 64, 255, nullptr},
        CommandLineCase{{"2", "2", "3"}, 2, 2, 3, nullptr}, CommandLineCase{{"10", "64", "0"}, 10, 64, 0, nullptr},
        CommandLineCase{{"010", "07", "5"}, 10, 7, 5, nullptr},
        // Values that do not fit, before any modulo.
        CommandLineCase{{"64", "64", "600"}, 10, 10, 20, kOver255},
        CommandLineCase{{"20", "20", "306"}, 10, 10, 20, kOver255},
        CommandLineCase{{"300", "10", "10"}, 10, 10, 20, kBadSize},
        CommandLineCase{{"10", "266", "10"}, 10, 10, 20, kBadSize},
        CommandLineCase{{"65", "10", "10"}, 10, 10, 20, kBadSize},
        CommandLineCase{{"1", "10", "1"}, 10, 10, 20, kBadSize}, CommandLineCase{{"0", "0", "0"}, 10, 10, 20, kBadSize},
        CommandLineCase{{"99999999999999999999", "10", "5"}, 10, 10, 20, kBadSize},
        CommandLineCase{{"10", "10", "100"}, 10, 10, 20, kNoFreeCell},
        CommandLineCase{{"2", "2", "4"}, 10, 10, 20, kNoFreeCell},
        // Words that are not plain decimal numbers.
        CommandLineCase{{"0x10", "10", "5"}, 10, 10, 20, kNotANumber},
        CommandLineCase{{"+10", "10", "5"}, 10, 10, 20, kNotANumber},
        CommandLineCase{{"-5", "10", "5"}, 10, 10, 20, kNotANumber},
        CommandLineCase{{"10", "1e1", "5"}, 10, 10, 20, kNotANumber},
        CommandLineCase{{"10", "10", " 5"}, 10, 10, 20, kNotANumber},
        CommandLineCase{{"10", "", "5"}, 10, 10, 20, kNotANumber},
        CommandLineCase{{"10\x1b[2J", "10", "5"}, 10, 10, 20, kNotANumber},
        // Anything but three words.
        CommandLineCase{{"abc"}, 10, 10, 20, kThreeWords}, CommandLineCase{{"20", "20"}, 10, 10, 20, kThreeWords},
        CommandLineCase{{"20", "20", "50", "1"}, 10, 10, 20, kThreeWords},
        CommandLineCase{std::vector<std::string>(20, "9"), 10, 10, 20, kThreeWords}));

TEST(Generation, FirstMineIsWhereTheGeneratorPutsIt) {
    // From state (0, 0) the generator returns 22083, 52751, ... so modulo 10: x = 3, y = 1.
    xDim = 10;
    yDim = 10;
    nMines = 1;
    System_RND = 0;
    System_RND2 = 0;
    GenerateMinefield();
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) EXPECT_EQ(MineField[x][y].content == 4, x == 3 && y == 1) << x << "," << y;
}

TEST(Generation, ExactlyNMinesAndCountsMatchNeighbours) {
    for (uint16_t seed = 1; seed < 40; ++seed) {
        xDim = 12;
        yDim = 7;
        nMines = 30;
        System_RND = seed;
        System_RND2 = static_cast<uint16_t>(seed * 7919);
        GenerateMinefield();
        int mines = 0;
        for (int x = 0; x < xDim; ++x)
            for (int y = 0; y < yDim; ++y) {
                const MineCell& c = MineField[x][y];
                EXPECT_EQ(c.state, 1);
                if (c.content == 4) {
                    ++mines;
                    EXPECT_EQ(c.count, 0);
                    continue;
                }
                int around = 0;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) {
                        const int nx = x + dx, ny = y + dy;
                        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < xDim && ny < yDim)
                            around += MineField[nx][ny].content == 4;
                    }
                EXPECT_EQ(c.count, around);
                EXPECT_EQ(c.content, around ? 5 : 0);
            }
        EXPECT_EQ(mines, 30);
    }
}

TEST(Generation, OneFreeCellCountsCornersEdgesAndInside) {
    // A 3 x 3 board with 8 mines: the free cell sees 3 mines in a corner, 5 on an edge, 8 inside.
    bool seenCorner = false, seenEdge = false, seenInside = false;
    for (uint16_t seed = 1; seed < 400 && !(seenCorner && seenEdge && seenInside); ++seed) {
        xDim = 3;
        yDim = 3;
        nMines = 8;
        System_RND = seed;
        System_RND2 = static_cast<uint16_t>(seed * 31);
        GenerateMinefield();
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y) {
                if (MineField[x][y].content == 4) continue;
                const int edges = (x == 1) + (y == 1);
                const int expected = edges == 0 ? 3 : edges == 1 ? 5 : 8;
                EXPECT_EQ(MineField[x][y].count, expected);
                (edges == 0 ? seenCorner : edges == 1 ? seenEdge : seenInside) = true;
            }
    }
    EXPECT_TRUE(seenCorner && seenEdge && seenInside);
}

struct ClickCase {
    uint8_t state, content, button;
    uint8_t newState;  // expected state after the click
    bool turns;        // a turn was started (mb stays 1)
};

class ClickTable : public testing::TestWithParam<ClickCase> {};

TEST_P(ClickTable, ChangesStateAsTheTableSays) {
    const auto& c = GetParam();
    EmptyBoard(4, 4);
    PlaceMines({{3, 3}});
    MineField[0][3].content = c.content;  // the clicked cell, away from the mine
    MineField[0][3].state = c.state;
    Click(0, 3, c.button);
    EXPECT_EQ(MineField[0][3].state, c.newState);
    EXPECT_EQ(mb, c.turns ? 1 : 0);
    EXPECT_EQ(MineField[0][3].ticks != 0, c.turns);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClickTable,
                         testing::Values(ClickCase{1, 4, 1, 4, true}, ClickCase{1, 5, 1, 5, true},
                                         ClickCase{1, 0, 1, 0, true}, ClickCase{1, 4, 2, 2, true},
                                         ClickCase{2, 4, 1, 2, false}, ClickCase{2, 4, 2, 3, true},
                                         ClickCase{3, 5, 1, 3, false}, ClickCase{3, 5, 2, 1, true},
                                         ClickCase{0, 0, 1, 0, false}, ClickCase{0, 0, 2, 0, false},
                                         ClickCase{4, 4, 1, 4, false}, ClickCase{5, 5, 2, 5, false}));

TEST(Turns, RightClickCycleReturnsTheCubeToItsStart) {
    EmptyBoard(3, 3);
    PlaceMines({{2, 2}});
    const float expected[3][3] = {{0, 90, 0}, {90, 0, 0}, {0, 0, 0}};
    const uint8_t states[3] = {2, 3, 1};
    for (int i = 0; i < 3; ++i) {
        Click(0, 0, 2);
        EXPECT_EQ(mb, 1);
        SettleTurns();
        EXPECT_EQ(mb, 0);
        EXPECT_EQ(MineField[0][0].state, states[i]);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(MineField[0][0].angle[k], expected[i][k]) << i << " " << k;
    }
}

TEST(Turns, MineTurnLastsTwiceAsLong) {
    EmptyBoard(3, 3);
    PlaceMines({{1, 1}});
    Click(1, 1, 1);
    EXPECT_EQ(MineField[1][1].ticks, 180);
    for (int i = 0; i < 179; ++i) Timer();
    EXPECT_EQ(mb, 1);
    Timer();
    EXPECT_FLOAT_EQ(MineField[1][1].angle[0], -180.0f);
    EXPECT_EQ(mb, 3);  // the end-of-game test ran on the tick that ended the move
}

TEST(FloodFill, StopsAtFlagsQuestionMarksAndNumbers) {
    // Column 3 holds mines at the bottom; a flag and a question mark wall off part of the left area.
    EmptyBoard(6, 4);
    PlaceMines({{5, 3}});
    MineField[1][0].state = 2;  // flag
    MineField[1][1].state = 3;  // question mark
    MineField[0][2].state = 2;
    MineField[1][2].state = 2;
    Click(3, 0, 1);
    // Behind the wall: (0,0), (0,1) stay covered.
    EXPECT_EQ(MineField[0][0].state, 1);
    EXPECT_EQ(MineField[0][1].state, 1);
    // Wall cells keep their marks.
    EXPECT_EQ(MineField[1][0].state, 2);
    EXPECT_EQ(MineField[1][1].state, 3);
    // Numbers around the mine are uncovered, the mine is not.
    EXPECT_EQ(MineField[4][2].state, 5);
    EXPECT_EQ(MineField[4][3].state, 5);
    EXPECT_EQ(MineField[5][2].state, 5);
    EXPECT_EQ(MineField[5][3].state, 1);
    // Open area flooded, also below the wall.
    EXPECT_EQ(MineField[2][0].state, 0);
    EXPECT_EQ(MineField[3][3].state, 0);
    EXPECT_EQ(MineField[0][3].state, 0);
    EXPECT_TRUE(Extra_EmptyHeap());
}

TEST(FloodFill, NoMinesFloodsEverythingAndWins) {
    EmptyBoard(7, 5);
    nMines = 0;
    Click(3, 2, 1);
    for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 5; ++y) {
            EXPECT_EQ(MineField[x][y].state, 0);
            EXPECT_EQ(MineField[x][y].content, 255);
        }
    Hour = Minute = Second = mSecond = 0;
    SettleTurns();
    EXPECT_EQ(mb, 2);
    EXPECT_EQ(timeS, 0);
    EXPECT_EQ(timeMS, 90);  // the 90-tick turn ended the game
}

TEST(FloodFill, LargestBoardStaysWithinTheStack) {
    EmptyBoard(64, 64);
    nMines = 0;
    Click(0, 0, 1);
    int uncovered = 0;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y) uncovered += MineField[x][y].state == 0;
    EXPECT_EQ(uncovered, 64 * 64);
}

TEST(EndOfGame, FlagOnAFreeCellPreventsTheWin) {
    EmptyBoard(3, 3);
    PlaceMines({{0, 0}});
    // Uncover everything but the mine, and flag the mine.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) MineField[x][y].state = MineField[x][y].content == 4 ? 2 : 5;
    MineField[2][2].state = 2;  // a second, wrong flag on a free cell
    mb = 0;
    EndOfGameTest();
    EXPECT_EQ(mb, 0);
    MineField[2][2].state = 5;
    EndOfGameTest();
    EXPECT_EQ(mb, 2);
}

TEST(EndOfGame, LossUncoversTheRestButLeavesMarks) {
    EmptyBoard(3, 3);
    PlaceMines({{0, 0}, {2, 2}});
    MineField[2][2].state = 2;
    MineField[1][1].state = 3;
    MineField[0][0].state = 4;
    EndOfGameTest();
    EXPECT_EQ(mb, 3);
    EXPECT_EQ(MineField[2][2].state, 2);
    EXPECT_EQ(MineField[1][1].state, 3);
    EXPECT_EQ(MineField[2][0].state, 0);
    EXPECT_EQ(MineField[1][0].state, 5);
    EXPECT_EQ(MineField[1][0].ticks, 90);
}

TEST(Clock, HundredTicksMakeASecondAndSixThousandAMinute) {
    Hour = Minute = Second = mSecond = 0;
    for (int i = 0; i < 100; ++i) TickClock();
    EXPECT_EQ(Second, 1);
    EXPECT_EQ(mSecond, 0);
    for (int i = 100; i < 6000; ++i) TickClock();
    EXPECT_EQ(Minute, 1);
    EXPECT_EQ(Second, 0);
    for (int i = 6000; i < 360000; ++i) TickClock();
    EXPECT_EQ(Hour, 1);
    EXPECT_EQ(Minute, 0);
}

TEST(Clock, LostBoardAnimatesThroughPhasesFourAndFive) {
    EmptyBoard(2, 2);
    zDepth = 4.4f;
    mb = 3;
    for (int i = 0; i < 1; ++i) Timer();
    EXPECT_EQ(mb, 4);
    EXPECT_FLOAT_EQ(zr2, 4.4f);
    int ticks = 0;
    while (mb == 4 && ticks < 1000) {
        Timer();
        ++ticks;
    }
    EXPECT_EQ(mb, 5);
    EXPECT_NEAR(ticks, 45, 1);  // 4.4 more units at 0.1 per tick
}

}  // namespace
