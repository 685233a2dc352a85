// Canvases of the 2D layer on the window: one texture per canvas, refreshed from the part of the
// canvas drawn since it was last shown, drawn as one textured quad through a GLFEW_ object.
#include <GL/glew.h>

#include <cstring>
#include <unordered_map>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "graphics/graphics.h"

namespace {

const char* const kCanvasVertex =
    "#version 330 core\nlayout(location = 0) in vec3 vPosition;\nlayout(location = 1) in vec2 vUV;\nout vec2 UV;\n"
    "uniform mat4 MVP;\nvoid main()\n{\n    gl_Position = vec4(vPosition, 1.0f) * MVP;\n    UV = vUV;\n}\n";
// Unlike the board's faces the canvas keeps its alpha, so that an overlay can be partly clear.
const char* const kCanvasFragment =
    "#version 330 core\nin vec2 UV;\nout vec4 color;\nuniform sampler2D textureSampler1;\nvoid main()\n{\n"
    "    color = texture(textureSampler1, UV);\n}\n";

// The unit square, x right and y down as the canvas rows; v = 0 is the canvas's top row.
float kUnitQuad[] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0};

enum class Sampling : uint8_t { Unset, Exact, Smooth };

struct CanvasTexture {
    GLuint name = 0;
    bool mipmapsStale = true;
    Sampling sampling = Sampling::Unset;
};

std::unordered_map<const GraphicsCanvas*, CanvasTexture> textures;
GlfewObject quad{};
bool quadReady = false;

void EnsureQuad() {
    if (quadReady) return;
    quad = GlfewObject{};
    quad.Kind = GLFEW_KIND_UV;
    quad.VertexCount = 6;
    quad.UVVertices = kUnitQuad;
    std::strncpy(quad.VertexShader.Source, kCanvasVertex, GLFEW_SHADER_SOURCE_SIZE - 1);
    std::strncpy(quad.FragmentShader.Source, kCanvasFragment, GLFEW_SHADER_SOURCE_SIZE - 1);
    GLFEW_CreateVertex(&quad);
    quadReady = true;
}

CanvasTexture& TextureOf(GraphicsCanvas* canvas) {
    CanvasTexture& t = textures[canvas];
    if (t.name != 0) return t;
    glGenTextures(1, &t.name);
    glBindTexture(GL_TEXTURE_2D, t.name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, canvas->Width, canvas->Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The texture was bound behind the front-end's back; and a new texture needs every pixel.
    GLFEW_ResetStateCache();
    canvas->Changed = {0, 0, canvas->Width, canvas->Height};
    return t;
}

// Copies what changed into the bound texture: only those rows and columns.
void Refresh(GraphicsCanvas* canvas, CanvasTexture& t) {
    const GraphicsRect r = Graphics_TakeChanges(canvas);
    if (r.Left >= r.Right || r.Top >= r.Bottom) return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, canvas->Width);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.Left);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, r.Top);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, GL_RGBA, GL_UNSIGNED_BYTE,
                    canvas->Data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    t.mipmapsStale = true;
}

// 1:1 copies sample texel for texel; a stretched canvas is filtered as picture textures are.
void SetSampling(CanvasTexture& t, Sampling sampling) {
    if (sampling == Sampling::Smooth && t.mipmapsStale) {
        glGenerateMipmap(GL_TEXTURE_2D);
        t.mipmapsStale = false;
    }
    if (t.sampling == sampling) return;
    const bool smooth = sampling == Sampling::Smooth;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, smooth ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, smooth ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, smooth ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
    t.sampling = sampling;
}

void DrawCanvas(GraphicsCanvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, bool blend) {
    if (!canvas || !System_Window || width <= 0 || height <= 0) return;
    if (System_ScreenWidth == 0 || System_ScreenHeight == 0) return;
    EnsureQuad();
    CanvasTexture& t = TextureOf(canvas);
    // Window pixels, y down, to clip space: the unit square scaled to the rectangle.
    const float w = static_cast<float>(System_ScreenWidth), h = static_cast<float>(System_ScreenHeight);
    const float mvp[16] = {2.0f * width / w,
                           0,
                           0,
                           -1.0f + 2.0f * x / w,
                           0,
                           -2.0f * height / h,
                           0,
                           1.0f - 2.0f * y / h,
                           0,
                           0,
                           1,
                           0,
                           0,
                           0,
                           0,
                           1};
    std::memcpy(quad.MVP, mvp, sizeof mvp);
    quad.Texture = t.name;
    GLFEW_Set3DWorld(&quad);
    GLFEW_SetTexture(&quad);
    Refresh(canvas, t);
    const bool exact = width == canvas->Width && height == canvas->Height;
    SetSampling(t, exact ? Sampling::Exact : Sampling::Smooth);

    // Drawn over the scene: no depth test, either winding, blended by the canvas's alpha.
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE),
                    blending = glIsEnabled(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    GLFEW_DrawVertex(&quad, GL_TRIANGLES);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);
    if (blending)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

}  // namespace

void GLFEW_DrawCanvas(GraphicsCanvas* canvas, int32_t x, int32_t y) {
    if (canvas) DrawCanvas(canvas, x, y, canvas->Width, canvas->Height, true);
}

void GLFEW_DrawCanvasScaled(GraphicsCanvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height) {
    DrawCanvas(canvas, x, y, width, height, true);
}

void GLFEW_PresentCanvas(GraphicsCanvas* canvas) {
    if (!System_Window) return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawCanvas(canvas, 0, 0, static_cast<int32_t>(System_ScreenWidth), static_cast<int32_t>(System_ScreenHeight),
               false);
    GLFEW_SwapBuffers();
}

void GLFEW_ReleaseCanvas(GraphicsCanvas* canvas) {
    auto found = textures.find(canvas);
    if (found == textures.end()) return;
    if (System_Window && found->second.name != 0) {
        glDeleteTextures(1, &found->second.name);
        GLFEW_ResetStateCache();
    }
    textures.erase(found);
}

void GLFEW_ReleaseCanvases() {
    if (System_Window) {
        for (auto& [canvas, t] : textures) glDeleteTextures(1, &t.name);
        if (quadReady) GLFEW_DestroyVertex(&quad);
        GLFEW_ResetStateCache();
    }
    textures.clear();
    quadReady = false;
}
