// labels: threads
// Clicks on the main thread while the timer thread turns cubes: the shared board stays
// consistent (run under ThreadSanitizer in the suite).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "extra/extra.h"
#include "framework/valtorinque.h"
#include "game/Quorvex.h"

namespace {

void ClickAt(int px, int py, uint32_t button) {
    System_MouseX = static_cast<uint16_t>(px);
    System_MouseY = static_cast<uint16_t>(py);
    System_MD = button;
    Scene();
}

TEST(GameThreads, ClicksWhileTheTimerTurnsCubes) {
    System_ScreenWidth = 1024;
    System_ScreenHeight = 768;
    xDim = 10;
    yDim = 10;
    nMines = 10;
    System_RND = 7;
    System_RND2 = 99;
    GenerateMinefield();
    Extra_InitHeap();
    Extra_CreateHeap(0, 3u * xDim * yDim);
    Extra_SetHeap(0, 0);
    zDepth = 18.0f;
    {
        std::lock_guard lock(Game_Lock);
        mb = 0;
        step = 1;
    }
    Timer_Create(0, 1000000);  // 1 ms ticks keep the turns short
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int accepted = 0;
    for (int i = 0; i < 400 && std::chrono::steady_clock::now() < deadline; ++i) {
        const int col = i % 10, row = (i / 10) % 10;
        ClickAt(2 + 102 * col + 51, 4 + 76 * row + 38, i % 3 == 0 ? 3 : 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(Game_Lock);
        accepted = static_cast<int>(step) - 1;
        if (mb >= 2) break;
    }
    Timer_Destroy();
    EXPECT_GT(accepted, 0);
    // With the timer stopped the phase no longer moves.
    const uint8_t phase = mb;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(mb, phase);
    Extra_DestroyHeap(0);
}

}  // namespace
