// The 10 ms tick: the game clock, the cube turns, the end-of-game animations and test.
#include <cstdio>

#include "game/Quorvex.h"

uint8_t mSecond = 0, Second = 0, Minute = 0, Hour = 0;
uint8_t timeMS = 0, timeS = 0, timeM = 0, timeH = 0;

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

void CopyResultTime() {
    timeMS = mSecond;
    timeS = Second;
    timeM = Minute;
    timeH = Hour;
}

void Spin(float& angle) { angle = angle < 360.0f ? angle + 1.0f : 0.0f; }

void Grow(float& value, double by) { value = value < 360.0f ? static_cast<float>(value + by) : 0.0f; }

}  // namespace

void EndOfGameTest() {
    int uncoveredMines = 0, covered = 0, flags = 0;
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            const uint8_t state = MineField[x][y].state;
            if (state == 4) ++uncoveredMines;
            if (state == 1 || state == 3) ++covered;
            if (state == 2) ++flags;
        }
    }
    if (uncoveredMines > 0) {
        CopyResultTime();
        mb = 3;
        std::printf("Game Over - You have stepped on a mine!\n");
        for (int y = 0; y < yDim; ++y) {
            for (int x = 0; x < xDim; ++x) {
                if (MineField[x][y].state != 1) continue;
                mx = static_cast<uint8_t>(x);
                my = static_cast<uint8_t>(y);
                switch (MineField[x][y].content) {
                    case 4: Turn2Mine(); break;
                    case 5: Turn2Number(); break;
                    default: Turn2Empty(); break;
                }
            }
        }
    } else if (covered == 0 && flags == nMines) {
        CopyResultTime();
        mb = 2;
        std::printf("Game Over - You have detected all mines!\n");
    }
}

void Timer() {
    std::lock_guard lock(Game_Lock);
    TickClock();
    if (mb >= 2 && mb <= 5) {
        Spin(xr);
        Spin(yr);
        Spin(zr);
    }
    if (mb == 4) {
        if (2.0f * zDepth > zr2) {
            zr2 = static_cast<float>(static_cast<double>(zr2) + 0.1);
        } else {
            xr2 = yr2 = zr2 = 0.0f;
            mb = 5;
        }
    }
    if (mb == 5) {
        Grow(xr2, 0.075);
        Grow(yr2, 0.1);
        Grow(zr2, 0.025);
    }
    if (mb != 1 && mb != 3) return;

    uint16_t atRest = 0;
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            MineCell& c = MineField[x][y];
            if (c.ticks != 0) {
                --c.ticks;
                for (int k = 0; k < 3; ++k) c.angle[k] += c.delta[k];
            }
            if (c.ticks == 0) ++atRest;
        }
    }
    const bool allAtRest = atRest == xDim * yDim;
    if (mb == 1 && allAtRest) mb = 0;
    if (mb == 3 && allAtRest) {
        mb = 4;
        xr2 = 1.0f / zDepth;
        yr2 = 2.0f / zDepth;
        zr2 = zDepth;
    }
    if (mb != 0) return;
    EndOfGameTest();
}
