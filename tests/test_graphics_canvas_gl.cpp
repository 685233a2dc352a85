// 2D canvases on a real window: an overlay drawn 1:1 after a scene (blended by the canvas's
// alpha, over depth-tested, culled drawing), refreshed after a change, and the full-window
// presenter behind Graphics_SwapBuffers, read back with glReadPixels. Every test runs itself
// again under a private Xvfb server (Mesa software GL).
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "graphics/graphics.h"
#include "picture/picture.h"
#include "support/scratch.h"

namespace {

constexpr const char* kUnderXvfb = "VTQ_CANVAS_UNDER_XVFB";

std::string SelfPath() {
    std::array<char, 4096> path{};
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
}

// True when the current test was run in a child under Xvfb (its verdict is recorded here).
bool RanUnderXvfb() {
    if (std::getenv(kUnderXvfb)) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string command = std::string(kUnderXvfb) + "=1 bash '" + VTQ_SOURCE_DIR +
                                "/tests/support/xvfb-run.sh' '" + SelfPath() +
                                "' --gtest_filter=" + info->test_suite_name() + "." + info->name();
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "under Xvfb: " << command;
    return true;
}

using Rgb = std::array<int, 3>;

// Pixel at window coordinates with the origin at the top left.
Rgb PixelAt(int x, int y) {
    std::array<unsigned char, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, static_cast<GLint>(System_ScreenHeight) - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
}

class CanvasGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kUnderXvfb)) return;
        System_ScreenWidth = 96;
        System_ScreenHeight = 64;
        System_WindowTitle = "Valtorinque canvas test";
        System_BGred = 0;
        System_BGgreen = 0;
        System_BGblue = 255;
        System_BGalpha = 255;
        GLFEW_Init();
        opened_ = true;
    }
    void TearDown() override {
        if (!opened_) return;
        Graphics_Destroy();
        GLFEW_Destroy();
    }
    bool opened_ = false;
};

TEST_F(CanvasGl, OverlayShowsTheCanvas1To1BlendedAfterTheSceneAndKeepsTheSceneState) {
    if (RanUnderXvfb()) return;
    GraphicsCanvas* canvas = Graphics_CreateCanvas(8, 5);
    ASSERT_NE(canvas, nullptr);
    Graphics_SetCanvas(canvas);
    Graphics_Clear(0, 0, 0, 0);
    Graphics_SetColor(255, 0, 0, 255);
    Graphics_PutPixel(0, 0);
    Graphics_PutPixel(7, 4);
    Graphics_SetColor(0, 255, 0, 128);
    Graphics_PutPixel(3, 2);
    Graphics_SetMode(1);
    Graphics_SetColor(255, 255, 0, 255);
    Graphics_Line(1, 4, 5, 4);

    // The scene's state: depth test and culling on, as the game sets them.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLFEW_DrawCanvas(canvas, 10, 20);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    EXPECT_EQ(PixelAt(10, 20), (Rgb{255, 0, 0}));
    EXPECT_EQ(PixelAt(17, 24), (Rgb{255, 0, 0}));
    for (int x = 11; x <= 15; ++x) EXPECT_EQ(PixelAt(x, 24), (Rgb{255, 255, 0})) << x;
    EXPECT_EQ(PixelAt(11, 20), (Rgb{0, 0, 255})) << "transparent canvas pixels leave the scene";
    const Rgb half = PixelAt(13, 22);  // green at alpha 128 over blue
    EXPECT_NEAR(half[0], 0, 1);
    EXPECT_NEAR(half[1], 128, 2);
    EXPECT_NEAR(half[2], 127, 2);
    EXPECT_EQ(PixelAt(9, 20), (Rgb{0, 0, 255})) << "nothing outside the canvas's rectangle";
    EXPECT_EQ(PixelAt(18, 24), (Rgb{0, 0, 255}));
    EXPECT_EQ(PixelAt(10, 25), (Rgb{0, 0, 255}));

    // A change after the first showing reaches the screen at the next draw.
    Graphics_SetColor(255, 255, 255, 255);
    Graphics_PutPixel(6, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLFEW_DrawCanvas(canvas, 10, 20);
    EXPECT_EQ(PixelAt(16, 21), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelAt(10, 20), (Rgb{255, 0, 0})) << "what did not change stays";
    GLFEW_DrawCanvas(canvas, 60, 2);
    EXPECT_EQ(PixelAt(66, 3), (Rgb{255, 255, 255})) << "the same canvas drawn twice in a frame";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Graphics_DestroyCanvas(canvas);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CanvasGl, SwapBuffersPresentsAPictureDrawnThroughTheLayerOverTheWindow) {
    if (RanUnderXvfb()) return;
    // A window-sized canvas holding a picture put at its top-left: the window shows it as is.
    GraphicsCanvas* canvas = Graphics_CreateCanvas(96, 64);
    ASSERT_NE(canvas, nullptr);
    Graphics_SetCanvas(canvas);
    Graphics_Clear(0, 0, 0, 255);
    uint8_t pixels[2 * 3 * 4] = {250, 0,  0,  255, 0,  250, 0,  255, 0,  0,  0,  0,
                                 10,  20, 30, 255, 40, 50,  60, 255, 70, 80, 90, 255};
    Picture p{};
    p.Width = 3;
    p.Height = 2;
    p.BufferWidth = 3;
    p.BufferHeight = 2;
    p.Data = pixels;
    Picture_Put(0, 0, p);
    ASSERT_EQ(Graphics_GetRGBPixel(0, 1), 0x0a141eu);
    Graphics_SwapBuffers();
    // Mesa's software swap copies the frame out and leaves the back buffer as it was drawn, so
    // the presented frame is read there (the front buffer of an unmapped window reads as black).
    glFinish();
    EXPECT_EQ(PixelAt(0, 0), (Rgb{250, 0, 0}));
    EXPECT_EQ(PixelAt(1, 0), (Rgb{0, 250, 0}));
    EXPECT_EQ(PixelAt(2, 0), (Rgb{0, 0, 0})) << "alpha 0 is not drawn";
    EXPECT_EQ(PixelAt(0, 1), (Rgb{10, 20, 30})) << "the second row is below the first";
    EXPECT_EQ(PixelAt(2, 1), (Rgb{70, 80, 90}));
    EXPECT_EQ(PixelAt(50, 40), (Rgb{0, 0, 0}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Graphics_DestroyCanvas(canvas);
}

}  // namespace
