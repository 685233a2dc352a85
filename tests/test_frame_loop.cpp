// labels: threads
// The frame loop with a test application's five callbacks: Paint, then Scene, then the
// swap, until the application sets the close flag or the window is asked to close. Paint
// (and the swap) only when a repaint was asked for; Scene on every turn.
// Runs itself again under a private Xvfb server when there is no display.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "support/under_xvfb.h"

namespace {

std::string calls;  // 'P' for Paint, 'S' for Scene
int frames = 0;     // Scene calls: turns of the loop
int paints = 0;
// What Scene does on each turn (it sees the turn number from 1); may end the loop.
std::function<void(int)> onScene;
std::atomic<int> sceneTurn{0};

}  // namespace

void Valtorinque() {}
void Paint() {
    calls += 'P';
    ++paints;
}
void Scene() {
    calls += 'S';
    ++frames;
    sceneTurn = frames;
    if (onScene) onScene(frames);
}
void Timer() {}
void Destroy() {}

namespace {

class FrameLoop : public testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        frames = paints = 0;
        sceneTurn = 0;
        onScene = nullptr;
        Valtorinque_CloseApplication(0);
    }
    void TearDown() override { System_IdleWait = 0.05; }
    // Opens the window and takes in the events of its mapping (the first expose asks for a
    // repaint), so that each case starts from a quiet window. Asking for the window's position
    // is a round trip to the X server: the events sent before its answer are then in the queue.
    static void OpenWindow() {
        CreateApplication(0, 0, 320, 240, "frame loop", "", "", 10, 20, 30, 255);
        int x = 0, y = 0;
        glfwGetWindowPos(System_Window, &x, &y);
        glfwPollEvents();
    }
};

// Scripted turns: per turn, whether Scene asks for a repaint; the loop ends after the last.
// Each request is answered by one painted frame on the next turn, and only then.
TEST_F(FrameLoop, PaintsTheFirstFrameAndThenOnlyWhenAsked) {
    if (RunTestUnderXvfb()) return;
    OpenWindow();
    struct Case {
        std::string requests;  // '1' on the turns whose Scene asks for a repaint
        const char* expected;
    } const cases[] = {
        {"000", "PSSS"},
        {"0100", "PSSPSS"},
        {"1110", "PSPSPSPS"},
        {"0", "PS"},
    };
    for (const auto& c : cases) {
        SetUp();
        onScene = [&c](int turn) {
            if (c.requests[turn - 1] == '1') Valtorinque_RePaint(1);
            if (turn == static_cast<int>(c.requests.size())) Valtorinque_CloseApplication(1);
        };
        ExecuteApplication();
        EXPECT_EQ(calls, c.expected) << c.requests;
    }
    DestroyApplication();
}

TEST_F(FrameLoop, CloseFlagOrCloseRequestEndsTheLoopAfterThatTurn) {
    if (RunTestUnderXvfb()) return;
    OpenWindow();
    onScene = [](int turn) {
        Valtorinque_RePaint(1);
        if (turn == 3) Valtorinque_CloseApplication(1);
    };
    ExecuteApplication();
    EXPECT_EQ(calls, "PSPSPS");
    SetUp();
    onScene = [](int turn) {
        if (turn == 2) glfwSetWindowShouldClose(System_Window, 1);
    };
    ExecuteApplication();
    EXPECT_EQ(frames, 2);
    DestroyApplication();
    EXPECT_EQ(System_Window, nullptr);
}

// A resize is something visible: the loop paints again once the window reports its new size.
TEST_F(FrameLoop, ResizingTheWindowPaintsAgain) {
    if (RunTestUnderXvfb()) return;
    OpenWindow();
    onScene = [](int turn) {
        if (turn == 2) glfwSetWindowSize(System_Window, 400, 300);
        // The X server answers a resize at once; the turn limit only keeps a failure from hanging.
        if (paints == 2 || turn == 2000) Valtorinque_CloseApplication(1);
    };
    ExecuteApplication();
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(Valtorinque_ScreenWidth(), 400u);
    DestroyApplication();
}

// With no event due, the loop sleeps; a repaint asked for by another thread (the timer's, in a
// game) wakes it. The idle wait is made far longer than the test may take, so only the wake-up
// can end it; a watchdog ends a loop that was never woken, and the test fails.
TEST_F(FrameLoop, RepaintFromAnotherThreadWakesTheWaitingLoop) {
    if (RunTestUnderXvfb()) return;
    OpenWindow();
    System_IdleWait = 3600.0;
    std::atomic<bool> done{false}, watchdogFired{false};
    onScene = [](int) {
        if (paints == 2) Valtorinque_CloseApplication(1);
    };
    std::thread requester([] {
        while (sceneTurn < 2) std::this_thread::yield();
        Valtorinque_RePaint(1);
    });
    std::thread watchdog([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) {
            watchdogFired = true;
            Valtorinque_CloseApplication(1);
            glfwPostEmptyEvent();
        }
    });
    ExecuteApplication();
    done = true;
    requester.join();
    watchdog.join();
    EXPECT_FALSE(watchdogFired) << "the loop slept through the repaint request";
    EXPECT_EQ(paints, 2);
    DestroyApplication();
}

TEST(FrameLoopSetup, CreateApplicationStoresTheWindowSettings) {
    if (RunTestUnderXvfb()) return;
    CreateApplication(7, 9, 640, 480, "settings", "", "", 1, 2, 3, 4);
    EXPECT_EQ(Valtorinque_ScreenWidth(), 640u);
    EXPECT_EQ(Valtorinque_ScreenHeight(), 480u);
    EXPECT_STREQ(System_WindowTitle, "settings");
    EXPECT_EQ(System_BGred, 1);
    EXPECT_EQ(System_BGalpha, 4);
    EXPECT_NE(System_Window, nullptr);
    EXPECT_NE(System_HOME, nullptr);
    DestroyApplication();
}

}  // namespace
