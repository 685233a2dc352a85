// The frame loop with a test application's five callbacks: Paint, then Scene, then the
// swap, until the application sets the close flag or the window is asked to close.
// Runs itself again under a private Xvfb server when there is no display.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"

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

bool RunUnderXvfb() {
    if (std::getenv("DISPLAY")) return false;
    std::array<char, 4096> self{};
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string command = std::string("bash '") + VTQ_SOURCE_DIR + "/tests/support/xvfb-run.sh' '" +
                                std::string(self.data(), n > 0 ? n : 0) + "' --gtest_filter=" +
                                info->test_suite_name() + "." + info->name();
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return true;
}

void Reset() {
    calls.clear();
    frames = 0;
    closeAfter = requestAfter = 0;
    Valtorinque_CloseApplication(0);
}

TEST(FrameLoop, CloseFlagEndsTheLoopAfterThatFrame) {
    if (RunUnderXvfb()) return;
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
    if (RunUnderXvfb()) return;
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
