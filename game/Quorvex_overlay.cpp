// The corner display: the game clock and the mines left, drawn in a character-ROM font on a
// small canvas of the 2D layer that is laid over the board after the scene.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "game/Quorvex.h"
#include "graphics/graphics.h"

namespace {

// Text in light yellow on a half-transparent black plate: readable over every face, while the
// cells beneath stay in sight.
constexpr uint8_t kInk[3] = {OVERLAY_INK_RED, OVERLAY_INK_GREEN, OVERLAY_INK_BLUE};
constexpr uint8_t kPlateAlpha = 128;
constexpr int kLongestText = 32;

GraphicsCanvas* canvas = nullptr;
char shownText[kLongestText + 1] = "";
OverlayLayout shownLayout{};
uint32_t requestedSeconds = 0;  // timer thread only

bool operator==(const OverlayLayout& a, const OverlayLayout& b) {
    return a.set == b.set && a.scale == b.scale && a.x == b.x && a.y == b.y;
}

// Draws text on its plate into the canvas, which is made the plate's size: the quad laid over
// the window covers no more than the plate.
void Render(const char* text, const OverlayLayout& layout) {
    const int length = int(std::strlen(text));
    const int advance = 8 * layout.scale + 2;
    const int height = (layout.set == 3 ? 16 : 8) * layout.scale + 2 * OVERLAY_PADDING;
    const int width = (length > 0 ? length * advance - 2 : 0) + 2 * OVERLAY_PADDING;
    if (canvas == nullptr || canvas->Width != width || canvas->Height != height) {
        Graphics_DestroyCanvas(canvas);
        canvas = Graphics_CreateCanvas(uint16_t(width), uint16_t(height));
        if (canvas == nullptr) return;
    }
    GraphicsCanvas* const previous = Graphics_GetCanvas();
    Graphics_SetCanvas(canvas);
    Graphics_Clear(0, 0, 0, kPlateAlpha);
    Graphics_SetColor(kInk[0], kInk[1], kInk[2], 255);
    Graphics_SetFont(layout.set, layout.scale, layout.scale);
    Graphics_TextOutXY(OVERLAY_PADDING, OVERLAY_PADDING, text);
    Graphics_SetCanvas(previous);
}

}  // namespace

uint32_t ShownSeconds() {
    if (mb >= PHASE_WON) return timeH * 3600u + timeM * 60u + timeS;
    if (step <= 1) return 0;
    return Hour * 3600u + Minute * 60u + Second;
}

int MinesLeft() {
    int flags = 0;
    for (int x = 0; x < xDim; ++x) {
        for (int y = 0; y < yDim; ++y) flags += MineField[x][y].state == STATE_FLAG;
    }
    return nMines - flags;
}

void OverlayText(char* dst, size_t size, uint32_t seconds, int minesLeft) {
    const uint32_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0) {
        std::snprintf(dst, size, "Time %u:%02u:%02u  Mines %d", h, m, s, minesLeft);
    } else {
        std::snprintf(dst, size, "Time %u:%02u  Mines %d", m, s, minesLeft);
    }
}

OverlayLayout PlaceOverlay(uint32_t screenHeight) {
    const int h = static_cast<uint16_t>(screenHeight);
    const int n = xDim <= yDim ? yDim : xDim;
    const int ch = n > 0 ? h / n : h;
    const int top = h / 2 - (yDim / 2) * ch - (yDim % 2 ? ch / 2 : 0);
    // The 8 x 16 font where the strip above the grid or half a row of cells holds it, else 8 x 8.
    const int room = top > ch / 2 ? top : ch / 2;
    const bool large = 16 + 2 * OVERLAY_PADDING <= room;
    return OverlayLayout{uint8_t(large ? 3 : 2), 1, 0, 0};
}

bool OverlayTick() {
    const uint32_t seconds = ShownSeconds();
    if (seconds == requestedSeconds) return false;
    requestedSeconds = seconds;
    return true;
}

void DrawOverlay() {
    char text[kLongestText + 1];
    {
        std::lock_guard lock(Game_Lock);
        OverlayText(text, sizeof text, ShownSeconds(), MinesLeft());
    }
    const OverlayLayout layout = PlaceOverlay(System_GetScreenHeight());
    if (canvas == nullptr || std::strcmp(text, shownText) != 0 || !(layout == shownLayout)) {
        Render(text, layout);
        std::strcpy(shownText, text);
        shownLayout = layout;
    }
    if (canvas != nullptr) GLFEW_DrawCanvas(canvas, layout.x, layout.y);
}

void DestroyOverlay() {
    Graphics_DestroyCanvas(canvas);
    canvas = nullptr;
    shownText[0] = 0;
}
