// The GL front-end against a real window: context, drawing read back with glReadPixels, texture
// upload, program and buffer sharing, shader diagnostics, resizing and real input through xdotool.
// Every test runs itself again under a private Xvfb server (Mesa software GL), one server per test,
// so the suite needs no display of its own and runs in parallel.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "picture/picture.h"
#include "support/scratch.h"

namespace {

// Environment variable that marks the rerun process; a process that sees it set is the one that
// opens the window and runs the test body, and both SetUp and RanUnderXvfb branch on it.
constexpr const char* kUnderXvfb = "VTQ_GLFEW_UNDER_XVFB";

// Resolves the running binary through the /proc/self/exe link so the child can be started from the
// same file; returns an empty string when readlink fails.
std::string SelfPath() {
    std::array<char, 4096> path{};
    // readlink does not null-terminate, so the string is built from the returned length n; one
    // byte of the buffer is kept spare.
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
}

// Environment variable naming the file where a skipping child writes its reason; the parent sets
// its value when building the child command.
constexpr const char* kSkipFile = "VTQ_GLFEW_SKIP_FILE";

// Returns true when the current test was run in a child under Xvfb (its verdict is recorded here).
// A child that skips writes its reason into a file, so the skip shows here too.
bool RanUnderXvfb(std::string* skipped) {
    // Inside the child the marker is set, so this returns false and the caller goes on to run the
    // real test body.
    if (std::getenv(kUnderXvfb)) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter selects exactly one test, e.g.
    // "GlfewGl.ColouredObjectShowsInReadPixelsAndMVPMovesIt", so each child runs only the test
    // that spawned it.
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    // The scratch directory only has to outlive this call, because the skip file is read back
    // below before the function returns.
    const vtqtest::ScratchDir scratch;
    const std::string skipFile = scratch / "skipped";
    // The two environment assignments prefix the bash command, so only the child process sees
    // them.
    const std::string command = std::string(kUnderXvfb) + "=1 " + kSkipFile + "='" + skipFile + "' bash '" +
                                VTQ_SOURCE_DIR + "/tests/support/xvfb-run.sh' '" + SelfPath() +
                                "' --gtest_filter=" + filter;
    // std::system blocks until the child and its server have finished, so the verdict is known
    // before the parent test ends.
    const int status = std::system(command.c_str());
    // A failing child exits non-zero and fails the parent here; WIFEXITED is false if the shell
    // died from a signal, which also counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "under Xvfb: " << command;
    // Only the first line is read; when the child did not skip, no file exists and skipped stays
    // empty.
    if (std::ifstream in(skipFile); in) std::getline(in, *skipped);
    return true;
}

// Skips the current test and tells the parent process why.
#define SKIP_IN_CHILD(reason)                                                                   \
    do {                                                                                        \
        if (const char* file = std::getenv(kSkipFile)) std::ofstream(file) << (reason) << "\n"; \
        GTEST_SKIP() << (reason);                                                               \
    } while (0)

// Must be the first statement of every test body. In the parent it runs the child and then returns
// from the test function, so the body never runs without a display; a child's skip reason is
// replayed as a skip in the parent.
#define UNDER_XVFB()                                       \
    do {                                                   \
        std::string skipped;                               \
        if (RanUnderXvfb(&skipped)) {                      \
            if (!skipped.empty()) GTEST_SKIP() << skipped; \
            return;                                        \
        }                                                  \
    } while (0)

// Shaders of the game's textured faces.
const char* kTexturedVertex =
    "#version 330 core\nlayout(location = 0) in vec3 vPosition;\nlayout(location = 1) in vec2 vUV;\nout vec2 UV;\n"
    "uniform mat4 MVP;\nvoid main()\n{\n    gl_Position = vec4(vPosition, 1.0f) * MVP;\n    UV = vUV;\n}\n";
// Outputs only the sampled rgb; the texture's alpha plays no part in the drawn colour.
const char* kTexturedFragment =
    "#version 330 core\nin vec2 UV;\nout vec3 color;\nuniform sampler2D textureSampler1;\nvoid main()\n{\n"
    "    color = texture(textureSampler1, UV).rgb;\n}\n";

// A colour pair for kind 1 objects.
const char* kColourVertex =
    "#version 330 core\nlayout(location = 0) in vec3 vPosition;\nlayout(location = 1) in vec3 vColour;\n"
    "out vec3 C;\nuniform mat4 MVP;\nvoid main()\n{\n    gl_Position = vec4(vPosition, 1.0) * MVP;\n"
    "    C = vColour;\n}\n";
// Passes the per-vertex colour straight through; the six vertices of each shape carry the same
// colour, so the shape is drawn solid.
const char* kColourFragment = "#version 330 core\nin vec3 C;\nout vec3 color;\nvoid main()\n{\n    color = C;\n}\n";

// Left half of the window in clip space, two triangles, x y z r g b.
float kLeftHalfRed[] = {
    -1, -1, 0, 1, 0, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, -1, 1, 0, 1, 0, 0, -1, -1, 0, 1, 0, 0,
};
// The same half in green.
float kLeftHalfGreen[] = {
    -1, -1, 0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, -1, 1, 0, 0, 1, 0, -1, -1, 0, 0, 1, 0,
};
// The whole window, x y z u v, with v = 0 at the top so a picture shows upright.
float kFullScreenUV[] = {
    -1, -1, 0, 0, 1, 1, -1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, -1, 1, 0, 0, 0, -1, -1, 0, 0, 1,
};

using Rgb = std::array<int, 3>;

// The entries where i % 5 == 0 are 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix.
void Identity(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Copies through "%s", so the text is never treated as a format; snprintf truncates to size - 1
// characters and terminates the result.
void SetText(char* dst, size_t size, const char* text) { std::snprintf(dst, size, "%s", text); }

// Builds a colour-kind object of six vertices, two triangles. Only the pointer to the vertex array
// is stored, not the floats. The identity MVP draws the clip-space coordinates exactly as given.
GlfewObject ColourObject(float* vertices, const char* vs = kColourVertex, const char* fs = kColourFragment) {
    GlfewObject obj{};
    obj.Kind = GLFEW_KIND_COLOUR;
    obj.VertexCount = 6;
    obj.ColourVertices = vertices;
    SetText(obj.VertexShader.Source, sizeof obj.VertexShader.Source, vs);
    SetText(obj.FragmentShader.Source, sizeof obj.FragmentShader.Source, fs);
    Identity(obj.MVP);
    return obj;
}

// Texture 0 is accepted; the sharing tests pass it because they only look at programs and buffers.
GlfewObject TexturedObject(uint32_t texture) {
    GlfewObject obj{};
    obj.Kind = GLFEW_KIND_UV;
    obj.VertexCount = 6;
    obj.UVVertices = kFullScreenUV;
    obj.Texture = texture;
    SetText(obj.VertexShader.Source, sizeof obj.VertexShader.Source, kTexturedVertex);
    SetText(obj.FragmentShader.Source, sizeof obj.FragmentShader.Source, kTexturedFragment);
    Identity(obj.MVP);
    return obj;
}

// Every test draws through these same three calls, so the state-skipping paths are exercised in
// one fixed order.
void Draw(GlfewObject& obj) {
    GLFEW_Set3DWorld(&obj);
    GLFEW_SetTexture(&obj);
    GLFEW_DrawVertex(&obj, GL_TRIANGLES);
}

// Pixel at window coordinates with the origin at the top left.
Rgb PixelAt(int x, int y) {
    std::array<unsigned char, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, static_cast<GLint>(System_ScreenHeight) - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
}

// Runs event processing until pred holds, a bounded number of rounds.
template <typename Pred>
bool PumpUntil(Pred pred, int rounds = 300) {
    for (int i = 0; i < rounds; ++i) {
        if (pred()) return true;
        glfwWaitEventsTimeout(0.01);
    }
    return pred();
}

// The fixture opens the window only in the child; in the parent SetUp returns at once, so the
// parent never needs a display.
class GlfewGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kUnderXvfb)) return;
        // These globals must be set before GLFEW_Init, which builds the window and clear colour
        // from them.
        System_ScreenWidth = 1024;
        System_ScreenHeight = 768;
        System_WindowTitle = "Valtorinque GL test";
        System_BGred = 0;
        System_BGgreen = 0;
        // The background is pure blue, so every pixel the tests expect as {0, 0, 255} is untouched
        // by any drawing.
        System_BGblue = 255;
        System_BGalpha = 255;
        // Clears the latched key and mouse state so the input checks start from nothing pressed.
        System_KD = System_KU = System_KD_Code = System_MD = System_MU = 0;
        GLFEW_Init();
        // Only set after a successful SetUp in the child, so TearDown destroys exactly what SetUp
        // opened.
        opened_ = true;
    }
    void TearDown() override {
        if (opened_) GLFEW_Destroy();
    }
    bool opened_ = false;
};

TEST_F(GlfewGl, InitOpensA33CoreWindowWithVertexArrayAndClearColour) {
    UNDER_XVFB();
    ASSERT_NE(System_Window, nullptr);
    int w = 0, h = 0;
    glfwGetWindowSize(System_Window, &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    GLint major = 0, minor = 0, profile = 0, flags = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // Folds the version into one number: 3.3 gives 33 and 4.5 gives 45, so any context of at least
    // 3.3 passes.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_TRUE(flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    // Exactly four samples are required, so the multisampled framebuffer must be in place.
    EXPECT_EQ(samples, 4);
    GLint vao = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    EXPECT_NE(GLFEW_VertexArrayID, 0u);
    // The vertex array created at init must still be the one bound when the test starts.
    EXPECT_EQ(static_cast<GLuint>(vao), GLFEW_VertexArrayID);
    std::array<float, 4> clear{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    // The background bytes map to floats: 255 becomes 1.0 and 0 becomes 0.0.
    EXPECT_EQ(clear, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(GLFEW_WindowShouldClose(), 0);
    // Setting the close flag through GLFW directly must show up in GLFEW_WindowShouldClose.
    glfwSetWindowShouldClose(System_Window, GLFW_TRUE);
    EXPECT_NE(GLFEW_WindowShouldClose(), 0);
}

TEST_F(GlfewGl, ColouredObjectShowsInReadPixelsAndMVPMovesIt) {
    UNDER_XVFB();
    GlfewObject obj = ColourObject(kLeftHalfRed);
    GLFEW_CreateVertex(&obj);
    EXPECT_NE(obj.Buffer, 0u);
    EXPECT_NE(obj.Program, 0u);
    // The attribute locations must match the layout qualifiers 0 and 1 in kColourVertex.
    EXPECT_EQ(obj.PositionLocation, 0u);
    EXPECT_EQ(obj.ColourLocation, 1u);
    EXPECT_GE(obj.MVPLocation, 0);

    glClear(GL_COLOR_BUFFER_BIT);
    Draw(obj);
    // Pixel 256 is the middle of the left half and 768 the middle of the right half, which still
    // shows the blue clear colour.
    EXPECT_EQ(PixelAt(256, 384), (Rgb{255, 0, 0}));
    EXPECT_EQ(PixelAt(768, 384), (Rgb{0, 0, 255}));

    // Row-major matrix with the translation in column 3: one unit right moves it to the right half.
    obj.MVP[3] = 1.0f;
    glClear(GL_COLOR_BUFFER_BIT);
    Draw(obj);
    EXPECT_EQ(PixelAt(256, 384), (Rgb{0, 0, 255}));
    EXPECT_EQ(PixelAt(768, 384), (Rgb{255, 0, 0}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLFEW_DestroyVertex(&obj);
}

TEST_F(GlfewGl, TextureFromPictureHonoursRowStrideAndDrawsUpright) {
    UNDER_XVFB();
    // 2 x 2 visible pixels in rows of 4; the filler columns are magenta and must not show.
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255}, white[4] = {255, 255, 255, 255},
                  black[4] = {0, 0, 0, 255}, filler[4] = {255, 0, 255, 255};
    // Each buffer row holds four pixels of which only two are visible, so the upload has to step
    // rows by BufferWidth (4) and not by Width (2).
    const uint8_t* rows[2][4] = {{red, green, filler, filler}, {white, black, filler, filler}};
    std::vector<uint8_t> pixels;
    for (auto& row : rows)
        for (const uint8_t* p : row) pixels.insert(pixels.end(), p, p + 4);
    Picture picture{};
    picture.Width = 2;
    picture.Height = 2;
    picture.BufferWidth = 4;
    picture.BufferHeight = 2;
    picture.Data = pixels.data();

    const uint32_t texture = GLFEW_TextureFromPicture(&picture);
    ASSERT_NE(texture, 0u);
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<uint8_t> back(2 * 2 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    // Read back as red, green, white, black with no magenta, which proves the filler columns were
    // skipped.
    const std::vector<uint8_t> expected = {255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    EXPECT_EQ(back, expected);
    GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0, level1 = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    // A 2 x 2 base level gives a 1 x 1 level 1, so a width of 1 shows the mipmap chain exists.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(wrapS, GL_REPEAT);
    EXPECT_EQ(wrapT, GL_REPEAT);
    EXPECT_EQ(level1, 1) << "mipmaps were not generated";
    GLint rowLength = -1;
    // GL_UNPACK_ROW_LENGTH must be back at its default of 0, or later uploads would use the wrong
    // stride.
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0) << "unpack state left changed";

    GlfewObject obj = TexturedObject(texture);
    GLFEW_CreateVertex(&obj);
    EXPECT_EQ(obj.UVLocation, 1u);
    EXPECT_GE(obj.SamplerLocation, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    Draw(obj);
    // Quadrant centres sample texel centres exactly.
    EXPECT_EQ(PixelAt(256, 192), (Rgb{255, 0, 0}));
    // With kFullScreenUV, x = 256 of 1024 gives u = 0.25 and y = 192 of 768 gives v = 0.25, the
    // centre of the top-left texel of a 2 x 2 texture; red at the top left therefore means the
    // picture is upright.
    EXPECT_EQ(PixelAt(768, 192), (Rgb{0, 255, 0}));
    EXPECT_EQ(PixelAt(256, 576), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelAt(768, 576), (Rgb{0, 0, 0}));
    GLFEW_DestroyVertex(&obj);
}

TEST_F(GlfewGl, InconsistentPicturesMakeNoTexture) {
    UNDER_XVFB();
    std::vector<uint8_t> pixels(4 * 4 * 4, 200);
    struct Case {
        // w and h are the visible size, bw and bh the buffer size, and data says whether the
        // picture has a pixel pointer.
        uint16_t w, h, bw, bh;
        bool data;
    } cases[] = {
        {4, 4, 2, 4, true},  // stride narrower than a row
        {4, 4, 4, 2, true},  // fewer rows than visible
        {0, 4, 4, 4, true},
        {4, 4, 4, 4, false},
    };
    // Every case must produce texture 0; the stream message names the failing case.
    for (const Case& c : cases) {
        Picture picture{};
        picture.Width = c.w;
        picture.Height = c.h;
        picture.BufferWidth = c.bw;
        picture.BufferHeight = c.bh;
        picture.Data = c.data ? pixels.data() : nullptr;
        EXPECT_EQ(GLFEW_TextureFromPicture(&picture), 0u) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
    }
    // A path that does not exist must also give texture 0.
    EXPECT_EQ(GLFEW_LoadTexture("datas/there-is-no-such-file.ham8", 0, 0), 0u);
}

TEST_F(GlfewGl, LoadTextureUploadsTheDecodedHamPicture) {
    UNDER_XVFB();
    // A picture written by our HAM8 encoder, then loaded both ways: the texture must hold exactly
    // what the picture loader decodes.
    const int w = 24, h = 10;
    // Builds a gradient whose values stay inside a byte: x * 10 reaches at most 230 and y * 25 at
    // most 225.
    std::vector<uint8_t> rgba(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(y * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 10);
            p[1] = static_cast<uint8_t>(y * 25);
            p[2] = static_cast<uint8_t>((x + y) % 2 ? 200 : 30);
            p[3] = 255;
        }
    Picture source{};
    source.Width = source.BufferWidth = w;
    source.Height = source.BufferHeight = h;
    source.Data = rgba.data();
    const vtqtest::ScratchDir scratch;
    const std::string path = scratch / "texture.ham8";
    Picture_Converter(2, path.c_str(), source);
    Picture decoded = Picture_Load(path.c_str(), 0, 0);
    // A null Data means the picture could not be read back, and the test is skipped through the
    // child's skip file.
    if (decoded.Data == nullptr) {
        SKIP_IN_CHILD("HAM8 pictures cannot be written and read back in this build");
    }
    ASSERT_EQ(decoded.Width, w);
    ASSERT_EQ(decoded.Height, h);
    // The comparison uses the decoder's output and not the source RGBA, so only the upload path is
    // checked.
    std::vector<uint8_t> expected(decoded.Data, decoded.Data + w * h * 4);
    // The decoded pixels are released once they have been copied into expected.
    Picture_UnLoad(decoded);

    const uint32_t texture = GLFEW_LoadTexture(path.c_str(), 0, 0);
    ASSERT_NE(texture, 0u);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    EXPECT_EQ(tw, w);
    EXPECT_EQ(th, h);
    std::vector<uint8_t> back(w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    // The whole level-0 image must equal the decoded picture, byte for byte.
    EXPECT_EQ(back, expected);
}

TEST_F(GlfewGl, IdenticalShadersShareOneProgramThatOutlivesItsFirstOwner) {
    UNDER_XVFB();
    GlfewObject a = ColourObject(kLeftHalfRed);
    GlfewObject b = ColourObject(kLeftHalfGreen);
    GlfewObject c = TexturedObject(0);
    GLFEW_CreateVertex(&a);
    GLFEW_CreateVertex(&b);
    GLFEW_CreateVertex(&c);
    // a and b have the same shader text but different vertices, so they must share one program and
    // both shader ids.
    EXPECT_EQ(a.Program, b.Program);
    EXPECT_EQ(a.VertexShader.Id, b.VertexShader.Id);
    EXPECT_EQ(a.FragmentShader.Id, b.FragmentShader.Id);
    // c has other shader sources, giving a second program and a count of 2.
    EXPECT_NE(a.Program, c.Program);
    EXPECT_EQ(GLFEW_ProgramCount(), 2u);
    EXPECT_NE(a.Buffer, b.Buffer) << "different vertex data must not share a buffer";

    const GLuint shared = a.Program;
    GLFEW_DestroyVertex(&a);
    GLFEW_DestroyVertex(&a);  // a second destroy must not release b's share
    // Destroying an object zeroes its Program, which is why the repeated destroy above has nothing
    // left to release.
    EXPECT_EQ(a.Program, 0u);
    // b still holds the program, so it stays valid and b still draws green.
    EXPECT_TRUE(glIsProgram(shared));
    glClear(GL_COLOR_BUFFER_BIT);
    Draw(b);
    EXPECT_EQ(PixelAt(256, 384), (Rgb{0, 255, 0}));

    GLFEW_DestroyVertex(&b);
    // Only c's program remains counted once b is destroyed.
    EXPECT_EQ(GLFEW_ProgramCount(), 1u);
    glUseProgram(0);  // a program still current is only flagged for deletion
    // The front-end's cache has to be reset because the program was unbound behind its back with
    // glUseProgram.
    GLFEW_ResetStateCache();
    EXPECT_FALSE(glIsProgram(shared));
    GLFEW_DestroyVertex(&c);
    EXPECT_EQ(GLFEW_ProgramCount(), 0u);
}

TEST_F(GlfewGl, IdenticalVertexDataSharesOneBufferUntilTheLastOwnerGoes) {
    UNDER_XVFB();
    // Six copies of one object have identical shaders and vertices, so one buffer and one program
    // must serve all of them.
    std::vector<GlfewObject> objects(6, TexturedObject(0));
    for (GlfewObject& o : objects) GLFEW_CreateVertex(&o);
    EXPECT_EQ(GLFEW_BufferCount(), 1u);
    EXPECT_EQ(GLFEW_ProgramCount(), 1u);
    const GLuint buffer = objects[0].Buffer;
    for (const GlfewObject& o : objects) EXPECT_EQ(o.Buffer, buffer);
    for (size_t i = 0; i + 1 < objects.size(); ++i) GLFEW_DestroyVertex(&objects[i]);
    EXPECT_TRUE(glIsBuffer(buffer));
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // 6 vertices times 5 floats (x y z u v) times 4 bytes gives 120 bytes.
    EXPECT_EQ(size, 6 * 20);
    // The buffer was bound directly with glBindBuffer, so the front-end's cached binding is reset
    // before its next call.
    GLFEW_ResetStateCache();
    GLFEW_DestroyVertex(&objects.back());
    // The buffer is deleted only when its last owner is destroyed.
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_EQ(GLFEW_BufferCount(), 0u);
}

TEST_F(GlfewGl, DrawingNeverReadsPastTheUploadedVertices) {
    UNDER_XVFB();
    GlfewObject obj = ColourObject(kLeftHalfRed);
    GLFEW_CreateVertex(&obj);
    obj.VertexCount = 600;  // grown after creation: only the 6 uploaded vertices are drawn
    glClear(GL_COLOR_BUFFER_BIT);
    Draw(obj);
    EXPECT_EQ(PixelAt(256, 384), (Rgb{255, 0, 0}));
    // Drawing with the enlarged count must raise no GL error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLFEW_DestroyVertex(&obj);
}

// Reads the whole framebuffer, 1024 x 768 x 4 = 3,145,728 bytes at the test size, so two frames
// can be compared byte for byte.
std::vector<uint8_t> ReadFrame() {
    std::vector<uint8_t> frame(static_cast<size_t>(System_ScreenWidth) * System_ScreenHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(System_ScreenWidth), static_cast<GLsizei>(System_ScreenHeight), GL_RGBA,
                 GL_UNSIGNED_BYTE, frame.data());
    return frame;
}

// Builds a 2 x 2 single-colour picture whose stride equals its width; the result is whatever
// GLFEW_TextureFromPicture returns, including 0 on failure.
uint32_t SolidTexture(uint8_t r, uint8_t g, uint8_t b) {
    std::array<uint8_t, 4 * 4> pixels{};
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    Picture picture{};
    picture.Width = picture.Height = picture.BufferWidth = picture.BufferHeight = 2;
    picture.Data = pixels.data();
    return GLFEW_TextureFromPicture(&picture);
}

TEST_F(GlfewGl, SkippingRedundantStateDrawsTheSameFrameAsFullSetUp) {
    UNDER_XVFB();
    // Objects that share programs and buffers but differ in texture, kind and place, drawn in an
    // order that switches state back and forth.
    const uint32_t yellow = SolidTexture(255, 255, 0), cyan = SolidTexture(0, 255, 255);
    GlfewObject left = TexturedObject(yellow), right = TexturedObject(cyan), middle = ColourObject(kLeftHalfRed);
    GlfewObject small = TexturedObject(yellow);
    for (GlfewObject* o : {&left, &right, &middle, &small}) GLFEW_CreateVertex(o);
    // x' = 0.25x - 0.75 maps [-1, 1] to [-1, -0.5], pixels 0 to 256.
    left.MVP[0] = 0.25f;  // squeeze each full-screen quad into a quarter-width column
    left.MVP[3] = -0.75f;
    // x' = 0.25x + 0.75 maps [-1, 1] to [0.5, 1], pixels 768 to 1024.
    right.MVP[0] = 0.25f;
    right.MVP[3] = 0.75f;
    middle.MVP[0] = 0.5f;  // the left half squeezed to (-0.5, 0), then moved right by 0.25
    middle.MVP[3] = 0.25f;
    // x' = 0.25x + 0.25 and y' = 0.25y - 0.5 give x in [0, 0.5] and y in [-0.75, -0.25], pixels
    // 512 to 768 across and rows 480 to 672 down, over the lower part of the red column at 384 to
    // 640.
    small.MVP[0] = 0.25f;
    small.MVP[5] = 0.25f;
    small.MVP[3] = 0.25f;
    small.MVP[7] = -0.5f;
    // drawn after the red column, so its lower part covers it

    auto drawAll = [&](bool fullSetUp) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int round = 0; round < 2; ++round)
            for (GlfewObject* o : {&left, &middle, &right, &small, &left}) {
                // Resetting before every draw forces the full set-up, giving the reference frame.
                if (fullSetUp) GLFEW_ResetStateCache();
                Draw(*o);
            }
        return ReadFrame();
    };
    const std::vector<uint8_t> filtered = drawAll(false);
    EXPECT_EQ(PixelAt(128, 384), (Rgb{255, 255, 0}));
    EXPECT_EQ(PixelAt(896, 384), (Rgb{0, 255, 255}));
    EXPECT_EQ(PixelAt(500, 100), (Rgb{255, 0, 0}));
    EXPECT_EQ(PixelAt(640, 576), (Rgb{255, 255, 0}));
    // Pixel 320 lies between the left column (ending at 256) and the red column (starting at 384),
    // so it must show the clear colour.
    EXPECT_EQ(PixelAt(320, 384), (Rgb{0, 0, 255}));
    const std::vector<uint8_t> full = drawAll(true);
    // The frames are compared whole, since EXPECT_EQ on three million bytes would print too much
    // on failure.
    EXPECT_TRUE(filtered == full) << "frames differ";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (GlfewObject* o : {&left, &right, &middle, &small}) GLFEW_DestroyVertex(o);
}

TEST_F(GlfewGl, ObjectWithoutVertexLayoutDoesNotReuseTheLastObjectsAttributes) {
    UNDER_XVFB();
    GlfewObject quad = TexturedObject(SolidTexture(255, 255, 255));
    GLFEW_CreateVertex(&quad);
    // Kind 0 has no buffer: with no attribute arrays every vertex sits at the origin and
    // nothing is drawn. Stale arrays from the quad would fill the window instead.
    GlfewObject bare = ColourObject(nullptr);
    // Kind 0 is set after ColourObject, so the object keeps its shaders but has no vertex pointer
    // in use.
    bare.Kind = 0;
    GLFEW_CreateVertex(&bare);
    EXPECT_EQ(bare.Buffer, 0u);
    glClear(GL_COLOR_BUFFER_BIT);
    Draw(quad);
    EXPECT_EQ(PixelAt(512, 384), (Rgb{255, 255, 255}));
    glClear(GL_COLOR_BUFFER_BIT);
    Draw(bare);
    EXPECT_EQ(PixelAt(512, 384), (Rgb{0, 0, 255}));
    // A corner pixel is checked as well, because stale quad attributes would fill the whole window
    // and not only the centre.
    EXPECT_EQ(PixelAt(10, 10), (Rgb{0, 0, 255}));
    GLint enabled = 1;
    // Attribute 0 must be disabled after drawing the bare object, which shows the quad's arrays
    // were switched off.
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    GLFEW_DestroyVertex(&quad);
    GLFEW_DestroyVertex(&bare);
}

TEST_F(GlfewGl, ShaderCompileAndLinkErrorsAreReportedWithTheLog) {
    UNDER_XVFB();
    ::testing::internal::CaptureStderr();
    // The fragment shader uses an undeclared identifier, so it fails to compile and the log should
    // name it.
    GlfewObject bad = ColourObject(kLeftHalfRed, kColourVertex, "#version 330 core\nvoid main() { nonsense; }\n");
    GLFEW_CreateVertex(&bad);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("fragment shader does not compile"), std::string::npos) << err;
    EXPECT_NE(err.find("nonsense"), std::string::npos) << "GL log missing: " << err;

    ::testing::internal::CaptureStderr();
    // Compiles, but a program without a vertex main cannot link.
    GlfewObject unlinked =
        ColourObject(kLeftHalfRed, "#version 330 core\nvoid helperWithoutMain() {}\n", kColourFragment);
    GLFEW_CreateVertex(&unlinked);
    err = ::testing::internal::GetCapturedStderr();
    // Each stage compiles on its own, so only the link error may be reported.
    EXPECT_EQ(err.find("does not compile"), std::string::npos) << err;
    EXPECT_NE(err.find("shader program does not link"), std::string::npos) << err;
    EXPECT_NE(err.find("main"), std::string::npos) << "GL log missing: " << err;

    ::testing::internal::CaptureStderr();
    GlfewObject good = ColourObject(kLeftHalfRed);
    GLFEW_CreateVertex(&good);
    err = ::testing::internal::GetCapturedStderr();
    // A valid object must write nothing at all to stderr.
    EXPECT_EQ(err, "");
    // Objects whose creation failed are destroyed too, so destroy has to accept them.
    GLFEW_DestroyVertex(&bad);
    GLFEW_DestroyVertex(&unlinked);
    GLFEW_DestroyVertex(&good);
}

TEST_F(GlfewGl, ShaderFilesAreLoadedIntoTheSource) {
    UNDER_XVFB();
    const vtqtest::ScratchDir scratch;
    const std::string vsPath = scratch / "vertex.glsl";
    const std::string fsPath = scratch / "fragment.glsl";
    vtqtest::WriteText(vsPath, kColourVertex);
    vtqtest::WriteText(fsPath, kColourFragment);
    // Empty sources mean the only shader text available comes from the files named below.
    GlfewObject obj = ColourObject(kLeftHalfRed, "", "");
    SetText(obj.VertexShader.FileName, sizeof obj.VertexShader.FileName, vsPath.c_str());
    SetText(obj.FragmentShader.FileName, sizeof obj.FragmentShader.FileName, fsPath.c_str());
    GLFEW_CreateVertex(&obj);
    // The file text has to end up in Source unchanged.
    EXPECT_STREQ(obj.VertexShader.Source, kColourVertex);
    EXPECT_STREQ(obj.FragmentShader.Source, kColourFragment);
    glClear(GL_COLOR_BUFFER_BIT);
    Draw(obj);
    EXPECT_EQ(PixelAt(256, 384), (Rgb{255, 0, 0}));
    GLFEW_DestroyVertex(&obj);
}

TEST_F(GlfewGl, ResizeUpdatesViewportAndSizeButNotHeldProjections) {
    UNDER_XVFB();
    GlfewObject obj{};
    // Arguments are field of view, near and far; the matrix is written into obj.Projection.
    GLFEW_ChangePerspective(&obj, 45.0f, 0.1f, 256.0f);
    const std::vector<float> before(obj.Projection, obj.Projection + 16);
    glfwSetWindowSize(System_Window, 2000, 768);
    // Waits until the resize callback has written the new width into System_ScreenWidth.
    ASSERT_TRUE(PumpUntil([] { return System_ScreenWidth == 2000; })) << "no resize event arrived";
    EXPECT_EQ(Valtorinque_ScreenHeight(), 768u);
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 2000, 768}));
    // A projection an object already holds is not rebuilt by a resize.
    EXPECT_EQ(std::vector<float>(obj.Projection, obj.Projection + 16), before);
    GLFEW_ChangePerspective(&obj, 45.0f, 0.1f, 256.0f);
    EXPECT_NEAR(obj.Projection[5] / obj.Projection[0], 2.0f, 1e-5);
}

// Returns the command's exit code, or -1 when the shell was ended by a signal.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(GlfewGl, RealClicksAndKeysFromXdotoolAreLatched) {
    UNDER_XVFB();
    // Missing xdotool skips through the child's skip file, so the parent reports the skip too.
    if (Shell("command -v xdotool >/dev/null") != 0) SKIP_IN_CHILD("xdotool is not installed");
    GLFEW_SwapBuffers();
    ASSERT_TRUE(PumpUntil([] { return glfwGetWindowAttrib(System_Window, GLFW_VISIBLE) != 0; }));
    int wx = 0, wy = 0;
    // xdotool moves in screen coordinates, so the window's position is added to each
    // window-relative target.
    glfwGetWindowPos(System_Window, &wx, &wy);

    struct Click {
        int button;  // X button number
        uint32_t code;
        int x, y;
    } clicks[] = {{3, 3, 100, 50}, {2, 2, 300, 200}, {1, 1, 517, 389}};
    for (const Click& c : clicks) {
        // The latches are cleared before each click so the checks see only this click.
        System_MD = System_MU = 0;
        const std::string command = "xdotool mousemove --sync " + std::to_string(wx + c.x) + " " +
                                    std::to_string(wy + c.y) + " click " + std::to_string(c.button);
        ASSERT_EQ(Shell(command), 0) << command;
        // Waits for the release, which arrives after the press, so both latches are set by then.
        ASSERT_TRUE(PumpUntil([] { return System_MU != 0; })) << "no release for X button " << c.button;
        EXPECT_EQ(System_MouseDown(), c.code) << "X button " << c.button;
        EXPECT_EQ(System_MouseUp(), c.code) << "X button " << c.button;
        // The reported position is relative to the window, matching the offsets given to xdotool.
        EXPECT_EQ(System_GetMouseX(), c.x);
        EXPECT_EQ(System_GetMouseY(), c.y);
    }

    // A key held across several event rounds is reported as one press.
    ASSERT_EQ(Shell("xdotool keydown Escape"), 0);
    ASSERT_TRUE(PumpUntil([] { return System_KD != 0; })) << "no key press arrived";
    int presses = 0;
    // Polls System_KeyDown every round for 80 rounds (about 0.8 s) while Escape stays held; the
    // count must end at 1, so a read must clear the press and key repeat must not set it again.
    for (int i = 0; i < 80; ++i) {
        if (System_KeyDown() != 0) ++presses;
        glfwWaitEventsTimeout(0.01);
    }
    ASSERT_EQ(Shell("xdotool keyup Escape"), 0);
    ASSERT_TRUE(PumpUntil([] { return System_KU != 0; })) << "no key release arrived";
    // One more read after the release must not report another press.
    if (System_KeyDown() != 0) ++presses;
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(System_KeyUp(), static_cast<uint32_t>(GLFW_KEY_ESCAPE));
}

}  // namespace
