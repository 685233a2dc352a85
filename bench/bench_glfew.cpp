// GL front-end figures for the largest board (64 x 64 cells, six faces each): object creation
// with shared programs against separately compiled ones, and the cost of one frame of draws
// with and without the redundant-state filter. Runs itself under a private Xvfb when needed.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extra/extra.h"
#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"

namespace {

constexpr const char* kUnderXvfb = "VTQ_GLFEW_UNDER_XVFB";
constexpr int kCells = 64 * 64;
constexpr int kFaces = 6;

const char* kVertex =
    "#version 330 core\nlayout(location = 0) in vec3 vPosition;\nlayout(location = 1) in vec2 vUV;\nout vec2 UV;\n"
    "uniform mat4 MVP;\nvoid main()\n{\n    gl_Position = vec4(vPosition, 1.0f) * MVP;\n    UV = vUV;\n}\n";
const char* kFragment =
    "#version 330 core\nin vec2 UV;\nout vec3 color;\nuniform sampler2D textureSampler1;\nvoid main()\n{\n"
    "    color = texture(textureSampler1, UV).rgb;\n}\n";

// One table per face, as the board uses: the same six tables repeat for every cell.
float faceTables[kFaces][30];

double Seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

void FillFaces() {
    for (int f = 0; f < kFaces; ++f)
        for (int v = 0; v < 6; ++v) {
            float* p = &faceTables[f][v * 5];
            p[0] = (v % 3 == 0) ? -1.0f : 1.0f;
            p[1] = (v % 2 == 0) ? -1.0f : 1.0f;
            p[2] = static_cast<float>(f) * 0.1f - 1.0f;
            p[3] = (v & 1) ? 1.0f : 0.0f;
            p[4] = (v & 2) ? 1.0f : 0.0f;
        }
}

void Prepare(GlfewObject& obj, int face, const char* vertexSource) {
    obj = GlfewObject{};
    obj.Kind = GLFEW_KIND_UV;
    obj.VertexCount = 6;
    obj.UVVertices = faceTables[face];
    std::snprintf(obj.VertexShader.Source, sizeof obj.VertexShader.Source, "%s", vertexSource);
    std::snprintf(obj.FragmentShader.Source, sizeof obj.FragmentShader.Source, "%s", kFragment);
    obj.Eye[2] = -109.8f;
    obj.Up[1] = 1.0f;
}

double DrawFrame(std::vector<GlfewObject>& objects, bool filterState) {
    glFinish();
    const double start = Seconds();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (GlfewObject& o : objects) {
        if (!filterState) GLFEW_ResetStateCache();
        Extra_Identity(o.Model);
        Extra_Multiply(o.MVP, o.View, o.Model);
        Extra_Multiply(o.MVP, o.Projection, o.MVP);
        GLFEW_Set3DWorld(&o);
        GLFEW_SetTexture(&o);
        GLFEW_DrawVertex(&o, GL_TRIANGLES);
    }
    glFinish();
    return Seconds() - start;
}

int RunBench() {
    System_ScreenWidth = 1024;
    System_ScreenHeight = 768;
    System_WindowTitle = "bench";
    GLFEW_Init();
    FillFaces();
    glEnable(GL_DEPTH_TEST);

    std::vector<GlfewObject> objects(kCells * kFaces);
    double start = Seconds();
    for (size_t i = 0; i < objects.size(); ++i) {
        Prepare(objects[i], static_cast<int>(i % kFaces), kVertex);
        GLFEW_CreateVertex(&objects[i]);
        GLFEW_ChangePerspective(&objects[i], 45.0f, 0.1f, 256.0f);
        GLFEW_LookAt(&objects[i]);
    }
    glFinish();
    const double shared = Seconds() - start;
    std::printf("glfew_create_24576_objects_shared: %.1f ms\n", shared * 1e3);
    std::printf("glfew_programs_for_24576_objects: %u programs\n", GLFEW_ProgramCount());
    std::printf("glfew_buffers_for_24576_objects: %u buffers\n", GLFEW_BufferCount());

    // Separately compiled programs, as one program per object would need: a sample, scaled up.
    constexpr int kSample = 200;
    std::vector<GlfewObject> unique(kSample);
    start = Seconds();
    for (int i = 0; i < kSample; ++i) {
        const std::string source = std::string(kVertex) + "// object " + std::to_string(i) + "\n";
        Prepare(unique[i], i % kFaces, source.c_str());
        GLFEW_CreateVertex(&unique[i]);
    }
    glFinish();
    const double perUnique = (Seconds() - start) / kSample;
    std::printf("glfew_create_object_own_program: %.3f ms\n", perUnique * 1e3);
    std::printf("glfew_create_24576_objects_own_programs_estimate: %.0f ms\n", perUnique * 24576 * 1e3);
    for (GlfewObject& o : unique) GLFEW_DestroyVertex(&o);

    // Alternate the two ways and keep each one's best frame: the machine is shared.
    constexpr int kFrames = 6;
    DrawFrame(objects, true);  // the first draw lets the driver finish building the program
    double filtered = 1e9, unfiltered = 1e9;
    for (int i = 0; i < kFrames; ++i) {
        filtered = std::min(filtered, DrawFrame(objects, true));
        unfiltered = std::min(unfiltered, DrawFrame(objects, false));
    }
    std::printf("glfew_frame_24576_objects: %.1f ms\n", filtered * 1e3);
    std::printf("glfew_frame_24576_objects_without_state_filter: %.1f ms\n", unfiltered * 1e3);

    start = Seconds();
    for (GlfewObject& o : objects) GLFEW_DestroyVertex(&o);
    std::printf("glfew_destroy_24576_objects: %.1f ms\n", (Seconds() - start) * 1e3);
    GLFEW_Destroy();
    return 0;
}

}  // namespace

int main() {
    // Mesa's on-disk shader cache would make every run after the first measure cache hits.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    if (std::getenv(kUnderXvfb)) return RunBench();
    std::array<char, 4096> self{};
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return 1;
    const std::string command = std::string(kUnderXvfb) + "=1 bash '" + VTQ_SOURCE_DIR +
                                "/tests/support/xvfb-run.sh' '" + std::string(self.data(), static_cast<size_t>(n)) +
                                "'";
    const int status = std::system(command.c_str());
    return status == 0 ? 0 : 1;
}
