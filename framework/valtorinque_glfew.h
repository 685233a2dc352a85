// Valtorinque GL front-end: the one window with its OpenGL 3.3 core context, the input callbacks
// that latch events into the System_ input words, drawable objects, and textures from pictures.
#pragma once

#include <cstdint>

struct GLFWwindow;
struct Picture;
struct GraphicsCanvas;

// The one window; null until GLFEW_Init and after GLFEW_Destroy.
extern GLFWwindow* System_Window;
// The single vertex array object, bound for the program's whole life.
extern uint32_t GLFEW_VertexArrayID;
// Multisampling of the window made by GLFEW_Init: 4 samples. Benchmarks lower it to measure
// what the multisampling costs a software renderer.
extern int GLFEW_Samples;
// Swap interval asked for by GLFEW_Init: 1, one frame per display refresh where the driver
// supports it. Benchmarks set 0 to measure frames rather than the display.
extern int GLFEW_SwapInterval;

// Vertex layouts of GlfewObject::Kind.
constexpr uint8_t GLFEW_KIND_COLOUR = 1;  // x, y, z, r, g, b per vertex (24 bytes)
constexpr uint8_t GLFEW_KIND_UV = 2;      // x, y, z, u, v per vertex (20 bytes)

constexpr int GLFEW_SHADER_FILENAME_SIZE = 256;
constexpr int GLFEW_SHADER_SOURCE_SIZE = 1024;

struct GlfewShader {
    uint32_t Id;                                // GL shader name
    char FileName[GLFEW_SHADER_FILENAME_SIZE];  // empty: no file, Source holds the text
    char Source[GLFEW_SHADER_SOURCE_SIZE];      // NUL-terminated GLSL text
};

struct GlfewObject {
    uint8_t Kind;
    uint32_t VertexCount;
    uint32_t Buffer;
    float* ColourVertices;
    float* UVVertices;
    GlfewShader VertexShader;
    GlfewShader FragmentShader;
    uint32_t Program;
    int32_t MVPLocation;
    uint32_t PositionLocation;
    uint32_t ColourLocation;
    uint32_t UVLocation;
    int32_t SamplerLocation;
    float Model[16];
    float View[16];
    float Projection[16];
    float MVP[16];
    float Eye[4];
    float Centre[4];
    float Up[4];
    uint32_t Texture;
};

// Opens the window and the GL context from System_ScreenWidth/Height, System_WindowTitle and the
// clear colour. When no window or context can be had, prints one line on stderr and exits(1).
void GLFEW_Init();
void GLFEW_CreateVertex(GlfewObject* obj);
void GLFEW_DestroyVertex(GlfewObject* obj);
void GLFEW_ChangePerspective(GlfewObject* obj, float fovDegrees, float nearPlane, float farPlane);
void GLFEW_ChangeOrtho(GlfewObject* obj, float size);
void GLFEW_LookAt(GlfewObject* obj);
void GLFEW_Set3DWorld(GlfewObject* obj);
void GLFEW_SetTexture(GlfewObject* obj);
void GLFEW_DrawVertex(GlfewObject* obj, uint32_t mode);
// Returns the GL texture name, 0 when the picture cannot be loaded or uploaded.
uint32_t GLFEW_LoadTexture(const char* path, uint16_t index, uint16_t mode);
// Uploads a picture already in memory (rows BufferWidth pixels apart); 0 when it has no pixels,
// inconsistent sizes, or GL refuses it. The picture stays the caller's.
uint32_t GLFEW_TextureFromPicture(const Picture* picture);
uint32_t* GLFEW_SetupWideScreen(uint32_t width, uint32_t* height, int32_t* top);
void GLFEW_SwapBuffers();
// Processes pending window events, first waiting up to the given seconds for one when none is
// pending (0: do not wait). The input callbacks run inside.
void GLFEW_WaitEvents(double seconds);
// Any thread: makes a GLFEW_WaitEvents in progress return. Does nothing without a window; the
// caller keeps it from racing GLFEW_Destroy.
void GLFEW_WakeUp();
// Non-zero once the window has been asked to close; 0 when there is no window.
int GLFEW_WindowShouldClose();
void GLFEW_Destroy();

// The integer aspect used by the projections: larger screen side over smaller, at least 1.
uint32_t GLFEW_Aspect();

// The front-end skips GL calls that would not change the state it last set (current program,
// bound buffer, texture, enabled attributes). Code that changes that state with its own GL calls
// (or uniforms of the objects' programs) calls this afterwards so the next draw sets everything again.
void GLFEW_ResetStateCache();

// Sharing statistics: distinct GL programs and vertex buffers currently alive for objects.
uint32_t GLFEW_ProgramCount();
uint32_t GLFEW_BufferCount();

// GLFW callbacks; registered by GLFEW_Init, callable directly (window may be null).
void GLFEW_KeyBoard(GLFWwindow* window, int key, int scancode, int action, int mods);
void GLFEW_Mouse(GLFWwindow* window, int button, int action, int mods);
void GLFEW_MouseMotion(GLFWwindow* window, double x, double y);
void GLFEW_Screen(GLFWwindow* window, int width, int height);
// The window's contents were lost or damaged (exposed, restored): asks for a repaint.
void GLFEW_Refresh(GLFWwindow* window);

// Canvases of the 2D layer (graphics/graphics.h) on the window. Each canvas gets a texture on
// first use, refreshed at every draw from the part drawn since (Graphics_TakeChanges), and deleted
// by Graphics_DestroyCanvas or GLFEW_Destroy. Positions are window pixels, y down from the
// top-left corner (as the cursor). Nothing happens without a window.
// The canvas 1:1 with its top-left pixel at (x, y), blended over what is drawn by its alpha, with
// no depth test: an overlay drawn after the scene, before GLFEW_SwapBuffers.
void GLFEW_DrawCanvas(GraphicsCanvas* canvas, int32_t x, int32_t y);
// The same stretched to width x height, filtered as picture textures are.
void GLFEW_DrawCanvasScaled(GraphicsCanvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height);
// The 2D layer's presenter (registered by GLFEW_Init, reached through Graphics_SwapBuffers):
// clears the window, draws the canvas over all of it as it is (alpha not applied), swaps.
void GLFEW_PresentCanvas(GraphicsCanvas* canvas);
// Forgets one canvas's texture (the 2D layer's release callback), or every canvas's.
void GLFEW_ReleaseCanvas(GraphicsCanvas* canvas);
void GLFEW_ReleaseCanvases();

// Sprites keep only the picture's description; no pixels stay loaded.
Picture* Sprite_Load(Picture* sprite, const char* path, uint16_t index, uint16_t mode);
void Sprite_Put(int32_t x, int32_t y);
void Sprite_UnLoad();
