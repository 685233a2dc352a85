// The board scene: camera distance, mouse picking, and frames drawn with the hidden faces
// left out equal frames drawn with every face (read back from a real GL context under Xvfb).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "extra/extra.h"
#include "framework/valtorinque.h"
#include "game/Quorvex.h"
#include "support/under_xvfb.h"

namespace {

// One picking case: the board size, a mouse position on the 1024 x 768 screen the test sets, and
// the column and row Get3DMouseXY must write back.
struct PickCase {
    uint8_t w, h;
    int mouseX, mouseY;
    int col, row;  // 255 = no cell
};

// The cases sit on cell borders: on a 10 x 10 board 513,385 is cell 5,5 but one pixel up and left,
// 512,384, is no cell; 3,5 is cell 0,0 while 2,5 is already off the board, and 1022,700 is past
// the right edge.
TEST(Picking, MapsTheMouseToTheIntegerGrid) {
    System_ScreenWidth = 1024;
    System_ScreenHeight = 768;
    const PickCase cases[] = {
        {10, 10, 513, 385, 5, 5}, {10, 10, 512, 384, 255, 255}, {10, 10, 3, 5, 0, 0},
        {10, 10, 2, 5, 255, 255}, {10, 10, 1021, 763, 9, 9},    {10, 10, 1022, 700, 255, 255},
        {10, 5, 513, 385, 5, 2},  {10, 5, 513, 180, 255, 255},  {3, 2, 200, 200, 0, 0},
        {3, 2, 853, 575, 2, 1},   {64, 64, 513, 385, 32, 32},
    };
    for (const auto& c : cases) {
        xDim = c.w;
        yDim = c.h;
        System_MouseX = static_cast<uint16_t>(c.mouseX);
        System_MouseY = static_cast<uint16_t>(c.mouseY);
        // Both start at 0, so a 255 in the result can only come from Get3DMouseXY.
        uint8_t x = 0, y = 0;
        Get3DMouseXY(&x, &y);
        EXPECT_EQ(x, c.col) << int(c.w) << "x" << int(c.h) << " at " << c.mouseX << "," << c.mouseY;
        EXPECT_EQ(y, c.row) << int(c.w) << "x" << int(c.h) << " at " << c.mouseX << "," << c.mouseY;
    }
}

// Draws one frame with the face-skipping switch as given and returns its 1024 x 768 RGBA pixels,
// 3,145,728 bytes; glFinish lets the drawing complete before the read, and the back buffer is read
// because no swap follows Paint here.
std::vector<uint8_t> DrawAndRead(bool skip) {
    skipHiddenFaces = skip;
    Paint();
    glFinish();
    std::vector<uint8_t> pixels(1024 * 768 * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 1024, 768, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The 10 x 5 board expects the same depth as 10 x 10, 18.0, while 2 x 2 gives 4.4 and 64 x 64
// gives 109.8.
TEST(Scene, CameraDistanceFollowsTheBoard) {
    if (RunTestUnderXvfb()) return;
    CreateApplication(0, 0, 1024, 768, "Quorvex", "", "", 20, 24, 36, 255);
    const struct {
        uint8_t w, h;
        float depth;
    } cases[] = {{10, 10, 18.0f}, {2, 2, 4.4f}, {64, 64, 109.8f}, {10, 5, 18.0f}};
    for (const auto& c : cases) {
        xDim = c.w;
        yDim = c.h;
        nMines = 1;
        GenerateMinefield();
        SetupScene();
        EXPECT_NEAR(zDepth, c.depth, 1e-3) << int(c.w) << "x" << int(c.h);
        for (int y = 0; y < yDim; ++y)
            for (int x = 0; x < xDim; ++x) {
                EXPECT_GE(MineField[x][y].count, 1);  // every cell has a number face
                // The six face vertices of every cell are released before the next case, so each
                // SetupScene starts without the previous board's.
                for (int f = 0; f < 6; ++f) GLFEW_DestroyVertex(&OGLvertex[x][y][f]);
            }
    }
    DestroyApplication();
}

// Each frame is drawn twice from the same state, with every face and with hidden faces left out,
// and any differing byte fails the case.
TEST(Scene, LeavingOutHiddenFacesChangesNoPixel) {
    if (RunTestUnderXvfb()) return;
    CreateApplication(0, 0, 1024, 768, "Quorvex", "", "", 20, 24, 36, 255);
    // A fixed seed makes the poses and angles the same on every run, so a failing case can be
    // repeated.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> angle(-360.0f, 360.0f);
    // Orientations at rest: covered, flag, question mark, empty, mine, number.
    const float rest[][3] = {{0, 0, 0}, {0, 90, 0}, {90, 0, 0}, {-90, 0, 0}, {-180, 0, 0}, {0, -90, 0}};
    const struct { uint8_t w, h; } boards[] = {{10, 7}, {64, 64}, {2, 2}, {9, 4}};
    int compared = 0;
    for (const auto& board : boards) {
        xDim = board.w;
        yDim = board.h;
        nMines = 1;
        System_RND = 11;
        System_RND2 = 4242;
        GenerateMinefield();
        SetupScene();
        for (int phase : {0, 1, 2, 3, 4, 5}) {
            // All cubes at rest, a few turning, many turning.
            for (int turningOneIn : {0, 20, 3}) {
                for (int y = 0; y < yDim; ++y)
                    for (int x = 0; x < xDim; ++x) {
                        float* a = MineField[x][y].angle;
                        // With turningOneIn 0 no cube turns, and the && keeps the modulo by zero
                        // from being evaluated.
                        const bool turning = turningOneIn && random() % turningOneIn == 0;
                        const int pose = static_cast<int>(random() % 6);
                        for (int k = 0; k < 3; ++k) a[k] = turning ? angle(random) : rest[pose][k];
                    }
                mb = static_cast<uint8_t>(phase);
                xr = angle(random);
                yr = angle(random);
                zr = angle(random);
                // In phase 4 zr2, xr2 and yr2 are tied to zDepth; in the other phases they take
                // random values made non-negative.
                zr2 = phase == 4 ? zDepth * 1.5f : std::abs(angle(random));
                xr2 = phase == 4 ? 1.0f / zDepth : std::abs(angle(random));
                yr2 = phase == 4 ? 2.0f / zDepth : std::abs(angle(random));
                const auto all = DrawAndRead(false);
                const auto some = DrawAndRead(true);
                int differing = 0;
                for (size_t i = 0; i < all.size(); ++i) differing += all[i] != some[i];
                EXPECT_EQ(differing, 0) << int(xDim) << "x" << int(yDim) << " phase " << phase << " turning 1 in "
                                        << turningOneIn;
                ++compared;
            }
        }
        // The vertices are released per board because the next board's SetupScene builds its own.
        for (int y = 0; y < yDim; ++y)
            for (int x = 0; x < xDim; ++x)
                for (int f = 0; f < 6; ++f) GLFEW_DestroyVertex(&OGLvertex[x][y][f]);
    }
    // 4 boards times 6 phases times 3 turning settings give 72 compared frame pairs.
    EXPECT_EQ(compared, 4 * 6 * 3);
    // Leaves the switch on for the tests that follow.
    skipHiddenFaces = true;
    DestroyApplication();
}

}  // namespace
