// The frame loop with a test application's five callbacks: Paint, then Scene, then the
// swap, until the application sets the close flag or the window is asked to close.
// Runs itself again under a private Xvfb server when there is no display.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "support/under_xvfb.h"

namespace {

std::vector<char> calls;  // 'P' for Paint, 'S' for Scene
int closeAfter = 0;       // Scene sets the close flag on this frame
int requestAfter = 0;     // Scene asks the window to close on this frame
int frames = 0;

}  // namespace

void Valtorinque() {}
void Paint() { calls.push_back('P'); }
void Scene() {
    calls.push_back('S');
    ++frames;
    if (frames == closeAfter) Valtorinque_CloseApplication(1);
    if (frames == requestAfter) glfwSetWindowShouldClose(System_Window, 1);
}
void Timer() {}
void Destroy() {}

namespace {

void Reset() {
    calls.clear();
    frames = 0;
    closeAfter = requestAfter = 0;
    Valtorinque_CloseApplication(0);
}

TEST(FrameLoop, CloseFlagEndsTheLoopAfterThatFrame) {
    if (RunTestUnderXvfb()) return;
    CreateApplication(0, 0, 320, 240, "frame loop", "", "", 10, 20, 30, 255);
    Reset();
    closeAfter = 3;
    ExecuteApplication();
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(std::string(calls.begin(), calls.end()), "PSPSPS");
    EXPECT_EQ(System_RePaint, 1u);
    // A close request from the window ends it the same way.
    Reset();
    requestAfter = 2;
    ExecuteApplication();
    EXPECT_EQ(frames, 2);
    DestroyApplication();
    EXPECT_EQ(System_Window, nullptr);
}

TEST(FrameLoop, CreateApplicationStoresTheWindowSettings) {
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
