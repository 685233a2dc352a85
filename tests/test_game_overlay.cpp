// The corner display: its text, the time and mine count it shows, when it asks for a frame, and
// which font fits the board.
#include <gtest/gtest.h>

#include <string>

#include "game/Quorvex.h"

namespace {

void Board(uint8_t w, uint8_t h, uint8_t mines) {
    xDim = w;
    yDim = h;
    nMines = mines;
    for (int x = 0; x < MAX_DIM; ++x) {
        for (int y = 0; y < MAX_DIM; ++y) MineField[x][y] = MineCell{0, STATE_COVERED, 0, {0, 0, 0}, {0, 0, 0}, 0};
    }
    mb = PHASE_WAITING;
    step = 1;
    Hour = Minute = Second = mSecond = 0;
}

std::string Text(uint32_t seconds, int mines) {
    char text[64];
    OverlayText(text, sizeof text, seconds, mines);
    return text;
}

TEST(Overlay, Text) {
    EXPECT_EQ(Text(0, 20), "Time 0:00  Mines 20");
    EXPECT_EQ(Text(59, 0), "Time 0:59  Mines 0");
    EXPECT_EQ(Text(61, -3), "Time 1:01  Mines -3");
    EXPECT_EQ(Text(3599, 255), "Time 59:59  Mines 255");
    EXPECT_EQ(Text(3600 + 62, 1), "Time 1:01:02  Mines 1");
}

TEST(Overlay, ClockStartsWithTheFirstCountedClickAndStopsAtTheEnd) {
    Board(5, 5, 4);
    Minute = 1;
    Second = 5;
    EXPECT_EQ(ShownSeconds(), 0u) << "before the first click";
    step = 2;
    EXPECT_EQ(ShownSeconds(), 65u);
    Hour = 2;
    EXPECT_EQ(ShownSeconds(), 2 * 3600u + 65u);
    mb = PHASE_LOST;
    timeH = 0;
    timeM = 3;
    timeS = 7;
    EXPECT_EQ(ShownSeconds(), 187u) << "the result time once the game is over";
    mb = PHASE_WON;
    EXPECT_EQ(ShownSeconds(), 187u);
}

TEST(Overlay, MinesLeftAreMinesMinusFlags) {
    Board(5, 5, 4);
    EXPECT_EQ(MinesLeft(), 4);
    MineField[0][0].state = STATE_FLAG;
    MineField[4][4].state = STATE_FLAG;
    MineField[2][2].state = STATE_QUESTION;
    MineField[1][1].state = STATE_EMPTY;
    EXPECT_EQ(MinesLeft(), 2);
    for (int x = 0; x < 5; ++x) MineField[x][3].state = STATE_FLAG;
    EXPECT_EQ(MinesLeft(), -3);
    MineField[6][6].state = STATE_FLAG;  // outside the board
    EXPECT_EQ(MinesLeft(), -3);
}

// Once the clock runs, the timer asks for a frame once a second and not in between.
TEST(Overlay, TimerAsksForAFrameWhenTheShownSecondChanges) {
    Board(10, 10, 20);
    OverlayTick();  // whatever an earlier test left shown
    int frames = 0;
    for (int tick = 0; tick < 500; ++tick) {
        TickClock();
        frames += OverlayTick();
    }
    EXPECT_EQ(frames, 0) << "the clock is not shown before the first click";
    step = 2;
    Hour = Minute = Second = mSecond = 0;
    frames = 0;
    for (int tick = 0; tick < 350; ++tick) {
        TickClock();
        frames += OverlayTick();
    }
    EXPECT_EQ(frames, 3);
}

TEST(Overlay, FontFitsTheBoard) {
    struct Case {
        uint8_t w, h, set;
    };
    // 1024 x 768: cell rows of 76 pixels (10 x 10) hold the 8 x 16 font on a 20-pixel plate in
    // their upper half, rows of 12 (64 x 64) do not; a 64 x 2 board leaves 372 free rows above.
    for (const Case c : {Case{10, 10, 3}, {64, 64, 2}, {64, 2, 3}, {2, 2, 3}, {40, 40, 2}}) {
        Board(c.w, c.h, 1);
        const OverlayLayout layout = PlaceOverlay(768);
        EXPECT_EQ(layout.set, c.set) << int(c.w) << "x" << int(c.h);
        EXPECT_EQ(layout.scale, 1);
        EXPECT_EQ(layout.x, 0);
        EXPECT_EQ(layout.y, 0);
    }
}

}  // namespace
