// The 10 ms tick: the game clock, the cube turns, the end-of-game animations and test.
#include <cstdio>

#include "framework/valtorinque.h"
#include "game/Quorvex.h"

uint8_t mSecond = 0, Second = 0, Minute = 0, Hour = 0;
uint8_t timeMS = 0, timeS = 0, timeM = 0, timeH = 0;

// Carries hundredths into seconds, minutes and hours: a clock at 0:59:59 with mSecond 99 reads
// 1:00:00 with mSecond 0 after the next tick.
void TickClock() {
    if (++mSecond > 99) {
        if (++Second > 59) {
            if (++Minute > 59) {
                ++Hour;
                Minute = 0;
            }
            Second = 0;
        }
        mSecond = 0;
    }
}

namespace {

// Freezes the clock at the end of a game; ShownSeconds reads this copy once the phase reaches
// PHASE_WON, and the score is built from it.
void CopyResultTime() {
    timeMS = mSecond;
    timeS = Second;
    timeM = Minute;
    timeH = Hour;
}

// Steps one degree per tick and drops back to 0 only after reaching 360, so a full cycle takes 361
// ticks.
void Spin(float& angle) { angle = angle < 360.0f ? angle + 1.0f : 0.0f; }

void Grow(float& value, double by) { value = value < 360.0f ? static_cast<float>(value + by) : 0.0f; }

}  // namespace

// Lost if any cell shows an uncovered mine; won only when no cell is covered or questioned and the
// flags number exactly nMines.
void EndOfGameTest() {
    int uncoveredMines = 0, covered = 0, flags = 0;
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            const uint8_t state = MineField[x][y].state;
            if (state == STATE_MINE) ++uncoveredMines;
            if (state == STATE_COVERED || state == STATE_QUESTION) ++covered;
            if (state == STATE_FLAG) ++flags;
        }
    }
    if (uncoveredMines > 0) {
        CopyResultTime();
        mb = PHASE_LOST;
        std::printf("Game Over - You have stepped on a mine!\n");
        for (int y = 0; y < yDim; ++y) {
            for (int x = 0; x < xDim; ++x) {
                if (MineField[x][y].state != STATE_COVERED) continue;
                // mx and my are set to each still-covered cell before each turn call, so every
                // hidden cell is revealed.
                mx = static_cast<uint8_t>(x);
                my = static_cast<uint8_t>(y);
                switch (MineField[x][y].content) {
                    case CONTENT_MINE: Turn2Mine(); break;
                    case CONTENT_NUMBER: Turn2Number(); break;
                    default: Turn2Empty(); break;
                }
            }
        }
    } else if (covered == 0 && flags == nMines) {
        CopyResultTime();
        mb = PHASE_WON;
        std::printf("Game Over - You have detected all mines!\n");
    }
}

namespace {

// One tick of the game under its lock. Returns true when something the frame draws changed: a
// cube's angle, the spin, the spread or the camera, or the phase.
bool Tick() {
    const uint8_t phaseBefore = mb;
    bool moved = false;
    TickClock();
    if (mb >= PHASE_WON && mb <= PHASE_LOST_SPINNING) {
        Spin(xr);
        Spin(yr);
        Spin(zr);
        moved = true;
    }
    if (mb == PHASE_PULLING_BACK) {
        // The camera backs off 0.1 per tick from zDepth to twice zDepth; with zDepth 4.4 that
        // takes 44 ticks. After that, xr2, yr2 and zr2 are reset and reused as the board's spin
        // angles.
        if (2.0f * zDepth > zr2) {
            zr2 = static_cast<float>(static_cast<double>(zr2) + 0.1);
        } else {
            xr2 = yr2 = zr2 = 0.0f;
            mb = PHASE_LOST_SPINNING;
        }
    }
    if (mb == PHASE_LOST_SPINNING) {
        Grow(xr2, 0.075);
        Grow(yr2, 0.1);
        Grow(zr2, 0.025);
    }
    // Only the turning and lost phases move single cubes.
    if (mb != PHASE_TURNING && mb != PHASE_LOST) return moved || mb != phaseBefore;

    uint16_t atRest = 0;
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            MineCell& c = MineField[x][y];
            if (c.ticks != 0) {
                --c.ticks;
                for (int k = 0; k < 3; ++k) c.angle[k] += c.delta[k];
                moved = true;
            }
            if (c.ticks == 0) ++atRest;
        }
    }
    const bool allAtRest = atRest == xDim * yDim;
    if (mb == PHASE_TURNING && allAtRest) mb = PHASE_WAITING;
    if (mb == PHASE_LOST && allAtRest) {
        mb = PHASE_PULLING_BACK;
        // These rates make the spread end exactly at the final layout: when zr2 reaches 2 zDepth,
        // the spacing is 1 + zDepth·(1/zDepth) = 2 and the step is 2 + zDepth·(2/zDepth) = 4.
        xr2 = 1.0f / zDepth;
        yr2 = 2.0f / zDepth;
        zr2 = zDepth;
    }
    // The move has just ended.
    if (mb == PHASE_WAITING) EndOfGameTest();
    return moved || mb != phaseBefore;
}

}  // namespace

// A tick that only counts time asks for a frame only when the time shown changes.
void Timer() {
    // One lock covers the tick and OverlayTick, which reads the clock and phase through
    // ShownSeconds.
    std::lock_guard lock(Game_Lock);
    const bool moved = Tick();
    const bool shownTimeChanged = OverlayTick();
    if (moved || shownTimeChanged) Valtorinque_RePaint(1);
}
