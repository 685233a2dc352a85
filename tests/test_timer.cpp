// labels: threads
// The periodic timer thread: ticks arrive, and none starts after Timer_Destroy returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/valtorinque.h"

namespace {

std::atomic<int> ticks{0};
std::atomic<bool> inTick{false};

}  // namespace

// Tick handler that the tests count. The 200 µs sleep keeps inTick set long enough that a
// Timer_Destroy returning during a tick would be noticed right after it.
void Timer() {
    inTick = true;
    ++ticks;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inTick = false;
}

namespace {

TEST(PeriodicTimer, DestroyWithoutCreateDoesNothing) {
    Timer_Destroy();
    EXPECT_EQ(Timer_ID, 0u);
}

TEST(PeriodicTimer, TicksArriveAndStopAfterDestroy) {
    ticks = 0;
    Timer_Create(0, 1000000);  // 1 ms
    EXPECT_NE(Timer_ID, 0u);
    // Polls every millisecond for up to about 5 s, and stops as soon as five ticks have arrived.
    for (int i = 0; i < 5000 && ticks < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(ticks.load(), 5);
    Timer_Destroy();
    EXPECT_EQ(Timer_ID, 0u);
    EXPECT_FALSE(inTick.load());  // a tick in progress has finished
    const int after = ticks;
    // This is about twenty 1 ms periods, so any tick that started after Timer_Destroy would change
    // the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.load(), after);
}

TEST(PeriodicTimer, CanBeCreatedAgainAfterDestroy) {
    ticks = 0;
    Timer_Create(0, 1000000);
    for (int i = 0; i < 5000 && ticks < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Timer_Destroy();
    EXPECT_GE(ticks.load(), 2);
}

}  // namespace
