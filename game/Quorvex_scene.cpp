// The board scene: a textured cube per cell, drawn every frame, and mouse picking.
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "extra/extra.h"
#include "framework/valtorinque.h"
#include "game/Quorvex.h"
#include "picture/picture.h"

GlfewObject OGLvertex[MAX_DIM][MAX_DIM][CUBE_FACES];
GlfewObject World;
float zDepth = 0.0f;
bool skipHiddenFaces = true;
float xr = 0, yr = 0, zr = 0, xr2 = 0, yr2 = 0, zr2 = 0;
uint32_t texBase, texMine, texEmpty, texQuestion, texFlag, texOne, texTwo, texThree, texFour, texFive, texSix, texSeven,
    texEight;

namespace {

// Input codes of the framework's getters.
constexpr uint32_t kKeyEscape = 256;
constexpr uint32_t kMouseLeft = 1, kMouseRight = 3;

float vertices_front[] = {-1, -1, -1, 0, 1, -1, 1,  -1, 0, 0, 1,  1,  -1, 1, 0,
                          1,  1,  -1, 1, 0, 1,  -1, -1, 1, 1, -1, -1, -1, 0, 1};
float vertices_back[] = {1,  -1, 1, 1, 0, 1,  1,  1, 1, 1, -1, 1,  1, 0, 1,
                         -1, 1,  1, 0, 1, -1, -1, 1, 0, 0, 1,  -1, 1, 1, 0};
float vertices_top[] = {-1, 1, -1, 0, 1, -1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, -1, 1, 1, -1, 1, -1, 0, 1};
float vertices_bottom[] = {1,  -1, -1, 1, 0, 1,  -1, 1,  1, 1, -1, -1, 1,  0, 1,
                           -1, -1, 1,  0, 1, -1, -1, -1, 0, 0, 1,  -1, -1, 1, 0};
float vertices_left[] = {-1, -1, 1,  0, 1, -1, 1,  1,  0, 0, -1, 1,  -1, 1, 0,
                         -1, 1,  -1, 1, 0, -1, -1, -1, 1, 1, -1, -1, 1,  0, 1};
float vertices_right[] = {1, -1, -1, 0, 1, 1, 1,  -1, 0, 0, 1, 1,  1,  1, 0,
                          1, 1,  1,  1, 0, 1, -1, 1,  1, 1, 1, -1, -1, 0, 1};

float* const kFaceVertices[CUBE_FACES] = {vertices_front,  vertices_back, vertices_top,
                                          vertices_bottom, vertices_left, vertices_right};

const char* const kVertexShader =
    "#version 330 core\nlayout(location = 0) in vec3 vPosition;\nlayout(location = 1) in vec2 vUV;\nout vec2 "
    "UV;\nuniform mat4 MVP;\nvoid main()\n{\n    gl_Position = vec4(vPosition, 1.0f) * MVP;\n    UV = vUV;\n}\n";
const char* const kFragmentShader =
    "#version 330 core\nin vec2 UV;\nout vec3 color;\nuniform sampler2D textureSampler1;\nvoid main()\n{\n    "
    "color = texture(textureSampler1, UV).rgb;\n}\n";

// The textures in the order they are loaded.
const std::pair<uint32_t*, const char*> kTextureFiles[13] = {
    {&texBase, "datas/Base.ham8"},         {&texMine, "datas/Mine.ham8"},   {&texEmpty, "datas/Empty.ham8"},
    {&texQuestion, "datas/Question.ham8"}, {&texFlag, "datas/Flag.ham8"},   {&texOne, "datas/One.ham8"},
    {&texTwo, "datas/Two.ham8"},           {&texThree, "datas/Three.ham8"}, {&texFour, "datas/Four.ham8"},
    {&texFive, "datas/Five.ham8"},         {&texSix, "datas/Six.ham8"},     {&texSeven, "datas/Seven.ham8"},
    {&texEight, "datas/Eight.ham8"}};

uint32_t FaceTexture(int face, uint8_t count) {
    static const uint32_t* const numbers[8] = {&texOne,  &texTwo, &texThree, &texFour,
                                               &texFive, &texSix, &texSeven, &texEight};
    switch (face) {
        case FACE_FRONT: return texBase;
        case FACE_BACK: return texMine;
        case FACE_TOP: return texEmpty;
        case FACE_BOTTOM: return texQuestion;
        case FACE_LEFT: return count >= 1 && count <= 8 ? *numbers[count - 1] : 0;
        default: return texFlag;
    }
}

// True unless the face is certainly turned away from the camera. A turned-away face is culled
// by GL anyway, so its draw can be left out without changing a pixel. The test mirrors GL's:
// the winding of the face's first triangle after projection (faces wind clockwise when seen
// from the front). Faces reaching behind the camera, and faces seen nearly edge-on, where
// rounding could decide either way, are drawn.
bool FaceMayShow(const float* mvp, const float* vertices) {
    float px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        const float* v = vertices + 5 * i;
        const float x = mvp[0] * v[0] + mvp[1] * v[1] + mvp[2] * v[2] + mvp[3];
        const float y = mvp[4] * v[0] + mvp[5] * v[1] + mvp[6] * v[2] + mvp[7];
        const float w = mvp[12] * v[0] + mvp[13] * v[1] + mvp[14] * v[2] + mvp[15];
        if (!(w > 1e-3f)) return true;
        px[i] = x / w;
        py[i] = y / w;
    }
    const float area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    return area < 1e-5f;
}

// Outward normal of each face in the cube's own coordinates.
constexpr float kFaceNormals[CUBE_FACES][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}};

// A face of a cube at rest that lies across the board plane (its normal has no part toward
// the camera) rather than on the front or back.
bool IsSideFace(const float* model, int face) {
    const float* n = kFaceNormals[face];
    const float z = model[8] * n[0] + model[9] * n[1] + model[10] * n[2];
    return z > -0.5f && z < 0.5f;
}

// What a frame draws, copied under the game lock so that drawing itself does not
// hold up the timer.
struct FrameState {
    uint8_t phase;
    float xr, yr, zr, xr2, yr2, zr2;
    std::vector<float> angles;  // 3 per cell, [x][y] order
};

// Fills s, whose storage is kept from frame to frame.
void TakeSnapshot(FrameState& s) {
    s.angles.resize(static_cast<size_t>(xDim) * yDim * 3);
    std::lock_guard lock(Game_Lock);
    s.phase = mb;
    s.xr = xr;
    s.yr = yr;
    s.zr = zr;
    s.xr2 = xr2;
    s.yr2 = yr2;
    s.zr2 = zr2;
    float* out = s.angles.data();
    for (int x = 0; x < xDim; ++x) {
        for (int y = 0; y < yDim; ++y) {
            const float* a = MineField[x][y].angle;
            *out++ = a[0];
            *out++ = a[1];
            *out++ = a[2];
        }
    }
}

// Per cell: its side faces are certainly hidden. While waiting, turning or losing (no spin, no
// spread) a cube whose angles are whole quarter turns fills its square of the board exactly,
// with one face in the front plane. A side face of such a cube that is turned toward the camera
// is seen, if at all, past the front of the neighbour toward the board's centre or the cell
// beside that one: the line of sight to it crosses the front plane less than 1.2 cells (2 / 1.7
// for the camera distance of every board size) from the side face, toward the centre. When the
// cube and its eight neighbours are all at rest, those fronts are in place and hide the side
// face entirely.
const std::vector<uint8_t>& SidesHidden(const FrameState& s) {
    static std::vector<uint8_t> atRest, hidden;
    const size_t cells = static_cast<size_t>(xDim) * yDim;
    atRest.assign(cells, 0);
    hidden.assign(cells, 0);
    if (s.phase != PHASE_WAITING && s.phase != PHASE_TURNING && s.phase != PHASE_LOST) return hidden;
    for (size_t cell = 0; cell < cells; ++cell) {
        const float* a = &s.angles[cell * 3];
        atRest[cell] =
            std::fmod(a[0], 90.0f) == 0.0f && std::fmod(a[1], 90.0f) == 0.0f && std::fmod(a[2], 90.0f) == 0.0f;
    }
    for (int x = 0; x < xDim; ++x) {
        for (int y = 0; y < yDim; ++y) {
            bool all = true;
            for (int dx = -1; dx <= 1 && all; ++dx) {
                for (int dy = -1; dy <= 1 && all; ++dy) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= xDim || ny >= yDim) continue;
                    all = atRest[static_cast<size_t>(nx) * yDim + ny];
                }
            }
            hidden[static_cast<size_t>(x) * yDim + y] = all;
        }
    }
    return hidden;
}

// The phases that draw through the world camera, and those in which every cube spins.
bool WorldPhase(uint8_t phase) { return phase == PHASE_PULLING_BACK || phase == PHASE_LOST_SPINNING; }
bool SpinPhase(uint8_t phase) { return phase == PHASE_WON || phase == PHASE_LOST_SPINNING; }

// The world camera of the lost game: pulled back to zr2, then at twice the distance with the
// board turning about all three axes.
void PlaceWorld(const FrameState& s) {
    if (!WorldPhase(s.phase)) return;
    Extra_Identity(World.Model);
    Extra_Vector(World.Eye, 0, 0, s.phase == PHASE_PULLING_BACK ? -s.zr2 : -2.0f * zDepth, 0);
    Extra_Vector(World.Centre, 0, 0, 0, 0);
    Extra_Vector(World.Up, 0, 1, 0, 0);
    Extra_LookAt(World.View, World.Eye, World.Centre, World.Up);
    if (s.phase == PHASE_LOST_SPINNING) {
        Extra_RotateX(World.Model, World.Model, s.xr2);
        Extra_RotateY(World.Model, World.Model, s.yr2);
        Extra_RotateZ(World.Model, World.Model, s.zr2);
    }
}

// Model and MVP of every cube: its turn (plus the spin), its place on the board (spread apart
// while the camera pulls back), then the camera. The six faces of a cube share these matrices,
// so they are formed once, on the front face, and copied to the others.
void PlaceCubes(const FrameState& s) {
    const uint8_t phase = s.phase;
    const bool spinning = SpinPhase(phase);
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            const float* a = &s.angles[(static_cast<size_t>(x) * yDim + y) * 3];
            GlfewObject& front = OGLvertex[x][y][FACE_FRONT];
            Extra_Identity(front.Model);
            Extra_RotateX(front.Model, front.Model, spinning ? a[0] + s.xr : a[0]);
            Extra_RotateY(front.Model, front.Model, spinning ? a[1] + s.yr : a[1]);
            Extra_RotateZ(front.Model, front.Model, spinning ? a[2] + s.zr : a[2]);
            float tx, ty;
            if (phase < PHASE_PULLING_BACK) {
                tx = static_cast<float>(2 * x + 1 - xDim);
                ty = static_cast<float>(yDim - 1 - 2 * y);
            } else if (phase == PHASE_PULLING_BACK) {
                const float sx = 1.0f + (s.zr2 - zDepth) * s.xr2;
                const float t = 2.0f + (s.zr2 - zDepth) * s.yr2;
                tx = -xDim * sx + sx + x * t;
                ty = yDim * sx - sx - y * t;
            } else {
                tx = static_cast<float>(2 - 2 * xDim + 4 * x);
                ty = static_cast<float>(2 * yDim - 2 - 4 * y);
            }
            Extra_TranslateX(front.Model, front.Model, tx);
            Extra_TranslateY(front.Model, front.Model, ty);
            if (WorldPhase(phase)) {
                Extra_Multiply(front.Model, World.Model, front.Model);
                Extra_Multiply(front.MVP, World.View, front.Model);
            } else {
                Extra_Multiply(front.MVP, front.View, front.Model);
            }
            Extra_Multiply(front.MVP, front.Projection, front.MVP);
            for (int face = FACE_FRONT + 1; face < CUBE_FACES; ++face) {
                GlfewObject& o = OGLvertex[x][y][face];
                std::memcpy(o.Model, front.Model, sizeof o.Model);
                std::memcpy(o.MVP, front.MVP, sizeof o.MVP);
            }
        }
    }
}

// Per cell, one bit per face that may be seen: neither turned away from the camera nor a side
// face hidden by resting neighbours. With skipHiddenFaces off, every face.
const std::vector<uint8_t>& VisibleFaces(const FrameState& s) {
    constexpr uint8_t kAllFaces = (1u << CUBE_FACES) - 1;
    static std::vector<uint8_t> shown;
    const size_t cells = static_cast<size_t>(xDim) * yDim;
    if (!skipHiddenFaces) {
        shown.assign(cells, kAllFaces);
        return shown;
    }
    shown.assign(cells, 0);
    const std::vector<uint8_t>& sidesHidden = SidesHidden(s);
    for (int x = 0; x < xDim; ++x) {
        for (int y = 0; y < yDim; ++y) {
            const size_t cell = static_cast<size_t>(x) * yDim + y;
            const GlfewObject& cube = OGLvertex[x][y][FACE_FRONT];
            uint8_t mask = 0;
            for (int face = 0; face < CUBE_FACES; ++face) {
                if (!FaceMayShow(cube.MVP, kFaceVertices[face])) continue;
                if (sidesHidden[cell] && IsSideFace(cube.Model, face)) continue;
                mask |= static_cast<uint8_t>(1u << face);
            }
            shown[cell] = mask;
        }
    }
    return shown;
}

// Faces are drawn face by face over the board: consecutive objects then share their vertex
// buffer and mostly their texture, which spares the renderer most state changes. The depth
// test makes the picture independent of the order.
void DrawFaces(const std::vector<uint8_t>& shown) {
    for (int face = 0; face < CUBE_FACES; ++face) {
        for (int y = 0; y < yDim; ++y) {
            for (int x = 0; x < xDim; ++x) {
                if (!(shown[static_cast<size_t>(x) * yDim + y] & (1u << face))) continue;
                GlfewObject& o = OGLvertex[x][y][face];
                GLFEW_Set3DWorld(&o);
                GLFEW_SetTexture(&o);
                GLFEW_DrawVertex(&o, GL_TRIANGLES);
            }
        }
    }
}

// Why a texture file did not load: the file cannot be read, or what it holds is not a picture
// that decodes.
const char* TextureProblem(const char* path) {
    if (const char* problem = FileProblem(path)) return problem;
    if (Picture_Check(path, 0) == 0) return "not a picture in a format this program reads";
    return "the picture is damaged";
}

}  // namespace

bool SetupScene() {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // A face turned away from the camera always lies behind its cube's front, so leaving it
    // out changes no pixel; it halves the software rasteriser's work. Faces wind clockwise
    // as the camera sees them.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    bool complete = true;
    for (const auto& [texture, path] : kTextureFiles) {
        *texture = GLFEW_LoadTexture(path, 0, 0);
        if (*texture == 0) {
            std::fprintf(stderr, "Quorvex: cannot load the texture %s: %s\n", path, TextureProblem(path));
            complete = false;
        }
    }
    if (!complete) return false;

    zDepth = static_cast<float>(xDim > yDim ? xDim : yDim);
    zDepth = 4.4f + (zDepth - 2.0f) * 1.7f;

    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            for (int face = 0; face < CUBE_FACES; ++face) {
                GlfewObject& o = OGLvertex[x][y][face];
                o.Kind = GLFEW_KIND_UV;
                o.VertexCount = 6;
                o.UVVertices = kFaceVertices[face];
                if (face == FACE_LEFT && MineField[x][y].count == 0) {
                    MineField[x][y].count = static_cast<uint8_t>(System_RaNDom(8) + 1);
                }
                o.Texture = FaceTexture(face, MineField[x][y].count);
                std::strcpy(o.VertexShader.Source, kVertexShader);
                std::strcpy(o.FragmentShader.Source, kFragmentShader);
                o.VertexShader.FileName[0] = '\0';
                o.FragmentShader.FileName[0] = '\0';
                Extra_Vector(o.Eye, 0, 0, -zDepth, 0);
                Extra_Vector(o.Centre, 0, 0, 0, 0);
                Extra_Vector(o.Up, 0, 1, 0, 0);
                GLFEW_CreateVertex(&o);
                GLFEW_ChangePerspective(&o, 45.0f, 0.1f, 256.0f);
                GLFEW_LookAt(&o);
                std::printf("Generate object at (%d, %d)\r", x + 1, y + 1);
            }
        }
        std::fflush(stdout);
    }
    return true;
}

void Paint() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    static FrameState s;  // its storage is kept from frame to frame
    TakeSnapshot(s);
    PlaceWorld(s);
    PlaceCubes(s);
    DrawFaces(VisibleFaces(s));
    DrawOverlay();
}

void Scene() {
    if (System_KeyDown() == kKeyEscape) Valtorinque_CloseApplication(1);
    const uint32_t button = System_MouseDown();
    if (button != kMouseLeft && button != kMouseRight) return;
    std::lock_guard lock(Game_Lock);
    if (mb != PHASE_WAITING) return;
    if (step == 1) {
        Hour = Minute = Second = mSecond = 0;
    }
    Get3DMouseXY(&mx, &my);
    if (mx >= xDim || my >= yDim) return;
    std::printf("%5d.step: %02d:%02d:%02d:%04d %s Mouse button at (%d,%d)\n", step, Hour, Minute, Second, mSecond * 10,
                button == kMouseLeft ? "LEFT" : "RIGHT", mx + 1, my + 1);
    ++step;
    mb = PHASE_TURNING;
    DoSomething(button == kMouseLeft ? CLICK_LEFT : CLICK_RIGHT);
    Valtorinque_RePaint(1);
}

void Get3DMouseXY(uint8_t* x, uint8_t* y) {
    const int w = static_cast<uint16_t>(System_GetScreenWidth());
    const int h = static_cast<uint16_t>(System_GetScreenHeight());
    const int mX = System_GetMouseX();
    const int mY = System_GetMouseY();
    const int n = xDim <= yDim ? yDim : xDim;
    const int cw = w / n;
    const int ch = h / n;
    int left = static_cast<uint16_t>(w / 2 - (xDim / 2) * cw - (xDim % 2 ? cw / 2 : 0));
    int top = static_cast<uint16_t>(h / 2 - (yDim / 2) * ch - (yDim % 2 ? ch / 2 : 0));
    *x = 255;
    *y = 255;
    for (int row = 0; row < yDim; ++row) {
        for (int col = 0; col < xDim; ++col) {
            if (left + cw * col < mX && mX < left + cw * (col + 1) && top + ch * row < mY &&
                mY < top + ch * (row + 1)) {
                *x = static_cast<uint8_t>(col);
                *y = static_cast<uint8_t>(row);
            }
        }
    }
}
