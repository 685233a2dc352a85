// The GL front-end parts that need no display: input callbacks, projection aspect, letterbox
// arithmetic, texture loading failures, and the refusal to run without a display.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "picture/picture.h"

namespace {

// Resets every latched key, mouse and cursor global so each case starts from zero; without it a
// latch left by the previous case would satisfy or break the next expectation. Screen size is not
// touched.
void ClearInput() {
    System_KD = System_KU = System_KD_Code = System_MD = System_MU = 0;
    System_MouseX = System_MouseY = 0;
}

// One button and action pair, with the values System_MD and System_MU must hold afterwards; a zero
// means the callback leaves that latch alone.
struct MouseCase {
    int button;
    int action;
    uint32_t md;
    uint32_t mu;
};

TEST(GlfewInput, MouseButtonsAreCodedLeftOneMiddleTwoRightThree) {
    // The last three cases are extra buttons and a repeat, which must leave both latches at zero.
    const MouseCase cases[] = {
        {GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 1, 0},    {GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 3, 0},
        {GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 2, 0},  {GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, 1},
        {GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0, 3}, {GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE, 0, 2},
        {GLFW_MOUSE_BUTTON_4, GLFW_PRESS, 0, 0},       {GLFW_MOUSE_BUTTON_8, GLFW_RELEASE, 0, 0},
        {GLFW_MOUSE_BUTTON_LEFT, GLFW_REPEAT, 0, 0},
    };
    for (const MouseCase& c : cases) {
        ClearInput();
        // The callback is called with no window and no modifiers, so it must not need either.
        GLFEW_Mouse(nullptr, c.button, c.action, 0);
        EXPECT_EQ(System_MD, c.md) << "button " << c.button << " action " << c.action;
        EXPECT_EQ(System_MU, c.mu) << "button " << c.button << " action " << c.action;
    }
}

// A press and a release between two polls go to separate latches, and reading a latch returns its
// value once and then clears it, so the second reads give zero.
TEST(GlfewInput, PressAndReleaseBetweenPollsAreEachReportedOnce) {
    ClearInput();
    GLFEW_Mouse(nullptr, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    GLFEW_Mouse(nullptr, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
    EXPECT_EQ(System_MouseDown(), 3u);
    EXPECT_EQ(System_MouseUp(), 3u);
    EXPECT_EQ(System_MouseDown(), 0u);
    EXPECT_EQ(System_MouseUp(), 0u);
}

// Expected key latch values after one callback; code is the scan code latch.
struct KeyCase {
    int action;
    uint32_t kd;
    uint32_t ku;
    uint32_t code;
};

TEST(GlfewInput, KeyPressAndReleaseLatchKeyAndScanCodeRepeatsAreIgnored) {
    // The release case expects the scan code latch to be set as well, so it is written on release
    // as on press, while a repeat writes nothing.
    const KeyCase cases[] = {
        {GLFW_PRESS, GLFW_KEY_ESCAPE, 0, 9},
        {GLFW_RELEASE, 0, GLFW_KEY_ESCAPE, 9},
        {GLFW_REPEAT, 0, 0, 0},
    };
    for (const KeyCase& c : cases) {
        ClearInput();
        GLFEW_KeyBoard(nullptr, GLFW_KEY_ESCAPE, 9, c.action, 0);
        EXPECT_EQ(System_KD, c.kd) << "action " << c.action;
        EXPECT_EQ(System_KU, c.ku) << "action " << c.action;
        EXPECT_EQ(System_KD_Code, c.code) << "action " << c.action;
    }
}

// Repeats after the first poll do not set the key-down latch again, and the release latches only
// key-up.
TEST(GlfewInput, HeldKeyGivesOnePressAndNoRepeats) {
    ClearInput();
    GLFEW_KeyBoard(nullptr, GLFW_KEY_A, 38, GLFW_PRESS, 0);
    EXPECT_EQ(System_KeyDown(), static_cast<uint32_t>(GLFW_KEY_A));
    for (int i = 0; i < 5; ++i) GLFEW_KeyBoard(nullptr, GLFW_KEY_A, 38, GLFW_REPEAT, 0);
    EXPECT_EQ(System_KeyDown(), 0u);
    GLFEW_KeyBoard(nullptr, GLFW_KEY_A, 38, GLFW_RELEASE, 0);
    EXPECT_EQ(System_KeyDown(), 0u);
    EXPECT_EQ(System_KeyUp(), static_cast<uint32_t>(GLFW_KEY_A));
}

// A second press before a poll overwrites the first, in both the key and the scan code latch.
TEST(GlfewInput, TwoPressesBeforeAPollKeepTheSecond) {
    ClearInput();
    GLFEW_KeyBoard(nullptr, GLFW_KEY_B, 56, GLFW_PRESS, 0);
    GLFEW_KeyBoard(nullptr, GLFW_KEY_C, 54, GLFW_PRESS, 0);
    EXPECT_EQ(System_KeyDown(), static_cast<uint32_t>(GLFW_KEY_C));
    EXPECT_EQ(System_KeyDownCode(), 54u);
    EXPECT_EQ(System_KeyDown(), 0u);
}

struct MotionCase {
    double x, y;
    uint16_t mx, my;
};

TEST(GlfewInput, CursorIsTruncatedTowardZeroAndKeptModulo65536) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked values: 10.9 truncates to 10; -0.5 truncates to 0; -1.5 truncates to -1, which wraps
    // to 65535; 65539.7 becomes 65539 - 65536 = 3; 70000 - 65536 = 4464; -65537 wraps to 65535;
    // NaN is expected to give 0.
    const MotionCase cases[] = {
        {10.9, 20.2, 10, 20},
        {-0.5, -1.5, 0, 65535},
        {65536.0 + 3.7, 70000.0, 3, 4464},
        {-65537.0, 1e300, 65535, 0},  // 1e300 is a multiple of 65536 in double precision
        {nan, 5.0, 0, 5},
    };
    for (const MotionCase& c : cases) {
        ClearInput();
        GLFEW_MouseMotion(nullptr, c.x, c.y);
        EXPECT_EQ(System_MouseX, c.mx) << c.x;
        EXPECT_EQ(System_MouseY, c.my) << c.y;
    }
}

// The resize callback writes the screen size even with no window; a zero size must still give an
// aspect of 1.
TEST(GlfewInput, ResizeCallbackUpdatesScreenSizeWithoutAWindow) {
    GLFEW_Screen(nullptr, 640, 480);
    EXPECT_EQ(Valtorinque_ScreenWidth(), 640u);
    EXPECT_EQ(Valtorinque_ScreenHeight(), 480u);
    GLFEW_Screen(nullptr, 0, 0);  // a minimised window
    EXPECT_EQ(System_ScreenWidth, 0u);
    EXPECT_EQ(GLFEW_Aspect(), 1u);
}

struct AspectCase {
    uint32_t width, height, aspect;
};

// The aspect is the longer side over the shorter, truncated, and 1 when either side is zero:
// 1024x768 gives 1.33 so 1, 2000x768 gives 2.6 so 2, 3100x1000 gives 3.1 so 3.
const AspectCase kAspectCases[] = {
    {1024, 768, 1}, {768, 1024, 1}, {2000, 768, 2}, {768, 2000, 2}, {3100, 1000, 3}, {1000, 1000, 1}, {1024, 0, 1},
};

TEST(GlfewProjection, PerspectiveUsesTheIntegerAspect) {
    for (const AspectCase& c : kAspectCases) {
        System_ScreenWidth = c.width;
        System_ScreenHeight = c.height;
        EXPECT_EQ(GLFEW_Aspect(), c.aspect) << c.width << "x" << c.height;
        // A fresh object each pass, so values left by a previous case cannot satisfy the checks.
        GlfewObject obj{};
        GLFEW_ChangePerspective(&obj, 45.0f, 0.1f, 256.0f);
        // F / aspect in element 0, F in element 5.
        ASSERT_NE(obj.Projection[0], 0.0f);
        EXPECT_NEAR(obj.Projection[5] / obj.Projection[0], static_cast<float>(c.aspect), 1e-5)
            << c.width << "x" << c.height;
        // 2.4142135 is 1 / tan(22.5 degrees), the focal term for a 45 degree field of view; for
        // 2000x768 element 0 is then 2.4142 / 2, about 1.207.
        EXPECT_NEAR(obj.Projection[5], 2.4142135f, 1e-4);
        EXPECT_EQ(obj.Projection[14], -1.0f);
    }
}

// With s = 4 and aspect 2 in landscape, element 0 is 1/8 and element 5 is 1/4; in portrait the two
// swap. A square window or a zero height counts as landscape.
TEST(GlfewProjection, OrthoStretchesTheLongerSideByTheAspect) {
    for (const AspectCase& c : kAspectCases) {
        System_ScreenWidth = c.width;
        System_ScreenHeight = c.height;
        GlfewObject obj{};
        const float s = 4.0f;
        GLFEW_ChangeOrtho(&obj, s);
        const float a = static_cast<float>(c.aspect);
        const bool landscape = c.width >= c.height;
        EXPECT_NEAR(obj.Projection[0], landscape ? 1.0f / (s * a) : 1.0f / s, 1e-6) << c.width << "x" << c.height;
        EXPECT_NEAR(obj.Projection[5], landscape ? 1.0f / s : 1.0f / (s * a), 1e-6) << c.width << "x" << c.height;
        EXPECT_NEAR(obj.Projection[10], -2.0f / (2.0f * s), 1e-6);
        EXPECT_EQ(obj.Projection[15], 1.0f);
    }
}

// The letterbox height is width * 9 / 16, truncated, and top is half of what is left of the window
// height.
struct WideCase {
    uint32_t width, height, newHeight;
    int32_t top;
};

TEST(GlfewProjection, WideScreenLetterbox) {
    // 1024 wide gives 576 and (768 - 576) / 2 = 96; 1920 wide gives 1080 and (768 - 1080) / 2 =
    // -156.
    const WideCase cases[] = {
        {1024, 768, 576, 96},
        {1000, 600, 562, 19},     // 9 * 62.5 = 562.5, integer part
        {1920, 768, 1080, -156},  // taller than the window: negative top
    };
    for (const WideCase& c : cases) {
        uint32_t height = c.height;
        // A non-zero start value proves the function writes top in every case.
        int32_t top = 12345;
        // The function returns the height pointer it was given.
        EXPECT_EQ(GLFEW_SetupWideScreen(c.width, &height, &top), &height);
        EXPECT_EQ(height, c.newHeight) << c.width;
        EXPECT_EQ(top, c.top) << c.width;
    }
}

// A file that cannot be opened gives texture name 0 for both third argument values.
TEST(GlfewTexture, MissingFileGivesNoTexture) {
    EXPECT_EQ(GLFEW_LoadTexture("datas/there-is-no-such-file.ham8", 0, 0), 0u);
    EXPECT_EQ(GLFEW_LoadTexture("datas/there-is-no-such-file.ham8", 0, 8), 0u);
}

TEST(GlfewTexture, SpriteOfMissingFileIsEmptyAndKeepsNoPixels) {
    Picture sprite{};
    // A non-zero width proves that a failed load resets the picture's fields.
    sprite.Width = 77;
    EXPECT_EQ(Sprite_Load(&sprite, "datas/there-is-no-such-file.ham8", 0, 0), &sprite);
    EXPECT_EQ(sprite.Format, 0);
    EXPECT_EQ(sprite.Width, 0);
    EXPECT_EQ(sprite.Data, nullptr);
    EXPECT_EQ(Sprite_Load(nullptr, "datas/there-is-no-such-file.ham8", 0, 0), nullptr);
}

// No earlier test may have opened a window; each call must then return without touching GL and
// leave Program and Buffer at zero.
TEST(GlfewWindow, NoWindowMeansNoCloseRequestAndHarmlessCalls) {
    ASSERT_EQ(System_Window, nullptr);
    EXPECT_EQ(GLFEW_WindowShouldClose(), 0);
    GLFEW_SwapBuffers();
    GlfewObject obj{};
    obj.Kind = GLFEW_KIND_UV;
    GLFEW_CreateVertex(&obj);
    GLFEW_Set3DWorld(&obj);
    GLFEW_SetTexture(&obj);
    GLFEW_DrawVertex(&obj, 4);
    GLFEW_DestroyVertex(&obj);
    EXPECT_EQ(obj.Program, 0u);
    EXPECT_EQ(obj.Buffer, 0u);
}

TEST(GlfewWindowDeathTest, NoDisplayPrintsOneLineAndExitsWithFailure) {
    // The threadsafe style runs the child as a fresh run of the test binary, so the display
    // variables are unset only in the child and the parent keeps its environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    System_ScreenWidth = 1024;
    System_ScreenHeight = 768;
    System_WindowTitle = "no display";
    // If GLFEW_Init returns, the child prints an extra line and exits with 0, which fails both the
    // exit code and the pattern; the anchored pattern admits exactly one stderr line starting with
    // "Valtorinque: cannot".
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            GLFEW_Init();
            std::fprintf(stderr, "GLFEW_Init returned\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "^Valtorinque: cannot [^\n]+\n$");
}

}  // namespace
