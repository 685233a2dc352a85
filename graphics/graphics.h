// 2D drawing layer: a software RGBA canvas, the pixel operations that draw into it, and line,
// rectangle, circle and ellipse rasterisers that reduce every shape to single pixels.
//
// Coordinates. Points are signed 16-bit (x, y) with (0, 0) the top-left pixel of the canvas and
// y growing downward, as the canvas rows are stored and as text runs: pixel (x, y) is row y,
// column x. Points outside the canvas are ignored. (The picture functions of picture.h place a
// picture by its top-left pixel in these same coordinates.)
//
// Colours and plotting. Graphics_SetColor sets the colour of later plots (red, green, blue,
// alpha; start value opaque white). A plot replaces the canvas pixel with that colour, all four
// bytes, so what is read back is exactly what was drawn and a plot in (0, 0, 0, 0) punches a
// transparent hole; Graphics_SetBlending(1) switches to source-over blending instead, for
// translucent drawing over a picture.
//
// Pixel values read back. Graphics_GetPixel returns the canvas bytes as one little-endian word,
// red in bits 0-7, green 8-15, blue 16-23 and alpha 24-31 (0xAABBGGRR); Graphics_GetRGBPixel
// returns the colour alone as 0x00RRGGBB. Both return 0 outside the canvas or without one.
//
// Drawing mode. Graphics_Mode starts at 0, drawing off: the shapes (lines, pen draws,
// rectangles, circles, ellipses, arcs and the four fills) plot only while it is 1. Single pixels,
// text and pictures plot whatever the mode.
//
// Main thread only; no locking.
#pragma once

#include <cstdint>

// Shapes draw only while this is 1.
extern uint8_t Graphics_Mode;

// A rectangle of canvas pixels, Right and Bottom exclusive; empty when Left >= Right or
// Top >= Bottom.
struct GraphicsRect {
    int32_t Left, Top, Right, Bottom;
};

// A surface to draw on. Pixel (x, y) is at byte (y * Width + x) * 4, bytes red, green, blue,
// alpha, rows top to bottom: the layout of a picture record whose BufferWidth is Width.
struct GraphicsCanvas {
    uint16_t Width;
    uint16_t Height;
    uint8_t* Data;         // malloc'd, Width * Height * 4 bytes
    GraphicsRect Changed;  // pixels drawn since the presenter last took them (Graphics_TakeChanges)
};

// Largest canvas made (pixels).
constexpr uint64_t GRAPHICS_MAX_PIXELS = uint64_t(1) << 26;

// ---- Canvases ----

// A new canvas, every pixel (0, 0, 0, 0), wholly marked changed; null when a side is 0, the
// canvas would pass GRAPHICS_MAX_PIXELS, or memory runs out. It belongs to the caller until
// Graphics_DestroyCanvas.
GraphicsCanvas* Graphics_CreateCanvas(uint16_t width, uint16_t height);
// Frees a canvas (null is allowed). The presenter's release callback runs first, so a screen
// copy of it goes too; if it was the target, the layer is left without one.
void Graphics_DestroyCanvas(GraphicsCanvas* canvas);
// Makes canvas the target of every drawing operation; null: drawing goes nowhere.
void Graphics_SetCanvas(GraphicsCanvas* canvas);
GraphicsCanvas* Graphics_GetCanvas();
// Sets every pixel of the target to the colour (replacing, whatever the blending).
void Graphics_Clear(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Returns the canvas's changed rectangle and marks it unchanged: a presenter copies only that.
GraphicsRect Graphics_TakeChanges(GraphicsCanvas* canvas);
// 0 (start value): plots replace the pixel. 1: plots blend over it (source over destination,
// colours not premultiplied: a = sa + da (1 - sa), c = (sc sa + dc da (1 - sa)) / a, rounded).
void Graphics_SetBlending(uint8_t on);

// ---- Presenting ----

// Shows a finished canvas (the GL front-end registers one that draws it over the window and
// swaps the window's buffers), and forgets a canvas about to be freed.
using GraphicsPresenter = void (*)(GraphicsCanvas* canvas);
using GraphicsRelease = void (*)(GraphicsCanvas* canvas);
// Registers the presenter and the release callback; null for none.
void Graphics_SetPresenter(GraphicsPresenter present, GraphicsRelease release);
// Hands the target canvas to the presenter; nothing without a target or a presenter.
void Graphics_SwapBuffers();

// ---- Batches and tracing ----

// A drawing call that plots many points brackets them in one batch (the picture functions do).
// The canvas itself needs no bracket; batches nest, and a watcher sees where they start and end.
void Graphics_BeginBatch();
void Graphics_EndBatch();

// Events reported to a watcher.
enum GraphicsEvent : uint8_t {
    GRAPHICS_EVENT_PLOT = 1,         // Graphics_PutPixel(x, y), also outside the canvas
    GRAPHICS_EVENT_BEGIN_BATCH = 2,  // x, y are 0
    GRAPHICS_EVENT_END_BATCH = 3,
};
// Called for every plot and batch bracket, in order, before the canvas is touched.
using GraphicsWatcher = void (*)(uint8_t event, int16_t x, int16_t y, void* user);
// Registers a watcher (null: none), for tests and tools that trace what is drawn.
void Graphics_SetWatcher(GraphicsWatcher watcher, void* user);

// ---- Pixel operations ----

// Nothing to prepare: canvases are made by Graphics_CreateCanvas.
void Graphics_Init();
void Graphics_SetMode(uint8_t mode);
void Graphics_SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void Graphics_PutPixel(int16_t x, int16_t y);
uint32_t Graphics_GetPixel(int16_t x, int16_t y);
uint32_t Graphics_GetRGBPixel(int16_t x, int16_t y);
// Moves the pen (in any mode).
void Graphics_Move(int16_t x, int16_t y);
// A line from the pen to (x, y) as Graphics_Line draws it; the pen moves to (x, y) in any mode.
void Graphics_Draw(int16_t x, int16_t y);

// ---- Shapes ----

// Bresenham line, both ends plotted.
void Graphics_Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Outline: four lines (x1, y1)-(x2, y1)-(x2, y2)-(x1, y2)-(x1, y1).
void Graphics_Rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// The eight symmetric points of (a, b) about (cx, cy). Plots in any mode.
void Graphics_CirclePoints(int16_t cx, int16_t cy, int16_t a, int16_t b);
// Circle outline of radius r; radius 0 plots nothing.
void Graphics_Circle(int16_t cx, int16_t cy, int16_t r);
// The four symmetric points of (x, y) about (cx, cy). Plots in any mode.
void Graphics_EllipsePoints(int16_t cx, int16_t cy, int16_t x, int16_t y);
// Midpoint ellipse with horizontal semi-axis a and vertical semi-axis b.
void Graphics_Ellipse(int16_t cx, int16_t cy, int16_t a, int16_t b);
// The points of Graphics_Ellipse(cx, cy, a, b) whose direction from the centre lies from
// startDegrees to endDegrees, counterclockwise as seen (0 = right, 90 = up), both ends included.
// An end equal to the start keeps one direction; ends a non-zero multiple of 360 apart keep all.
void Graphics_Arc(int16_t cx, int16_t cy, int16_t a, int16_t b, int16_t startDegrees, int16_t endDegrees);
// Every pixel from (min x, min y) to (max x, max y) inclusive: the outline and its inside.
void Graphics_FillRectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Graphics_Circle's outline and everything inside it, row by row; radius 0 plots the centre.
void Graphics_FillCircle(int16_t cx, int16_t cy, int16_t r);
// Graphics_Ellipse's outline and everything inside it, row by row.
void Graphics_FillEllipse(int16_t cx, int16_t cy, int16_t a, int16_t b);
// The pixels of Graphics_FillEllipse whose direction from the centre lies within the arc's
// range (as Graphics_Arc), and the centre: a pie slice.
void Graphics_FillArc(int16_t cx, int16_t cy, int16_t a, int16_t b, int16_t startDegrees, int16_t endDegrees);

// ---- Text ----

// The font of Graphics_TextOutXY: a character set number of the font module and whole scale
// factors (start values: set 2, 1 x 1).
void Graphics_SetFont(uint8_t set, uint8_t scaleX, uint8_t scaleY);
// Text in the current font and colour, its first character's top-left at (x, y).
void Graphics_TextOutXY(int16_t x, int16_t y, const char* text);

// Forgets the target, presenter, watcher and batch depth; canvases stay their owners'.
void Graphics_Destroy();
