// Game start-up and frame times on the real renderer: process start to the first frame
// on screen, then the mean time of further frames, for a small and the largest board. Every
// frame is painted (Paint is called directly, whatever the repaint flag says).
// Run under an X server (make bench starts Xvfb).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "game/Quorvex.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// One board in a child process, so each starts like a fresh program.
void Measure(const char* label, std::vector<std::string> words, int frames, int samples = 4) {
    const auto start = Clock::now();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return;
    }
    // The game's console output is not part of the figures.
    std::FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(1);
    GLFEW_Samples = samples;
    // Frames as fast as the renderer makes them, not paced by a display's refresh.
    GLFEW_SwapInterval = 0;
    words.insert(words.begin(), "Quorvex");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    Valtorinque_SetParamCount(static_cast<int32_t>(argv.size()));
    Valtorinque_SetArgc(static_cast<int32_t>(argv.size()));
    Valtorinque_SetParamStr(argv.data());
    Valtorinque_SetArgv(argv.data());
    Valtorinque_RePaint(1);
    Valtorinque_CloseApplication(0);
    Valtorinque();
    Paint();
    Scene();
    GLFEW_SwapBuffers();
    glFinish();
    const auto firstFrame = Clock::now();
    const double cpuStart = CpuSeconds();
    for (int i = 0; i < frames; ++i) {
        Paint();
        Scene();
        GLFEW_SwapBuffers();
    }
    glFinish();
    const auto end = Clock::now();
    const double cpu = CpuSeconds() - cpuStart;
    std::fprintf(report, "game_startup_%s: %.3f s\n", label, Seconds(firstFrame - start));
    std::fprintf(report, "game_frame_%s: %.2f ms\n", label, 1000.0 * Seconds(end - firstFrame) / frames);
    // CPU time (all threads, the software rasteriser's too) is steadier than wall time on a busy machine.
    std::fprintf(report, "game_frame_cpu_%s: %.2f ms\n", label, 1000.0 * cpu / frames);
    std::fclose(report);
    Destroy();
    DestroyApplication();
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // An optional argument picks one board by its label, for profiling.
    auto wanted = [&](const char* label) { return argc < 2 || std::string(argv[1]) == label; };
    if (!std::getenv("DISPLAY")) {
        std::puts("game_bench: skipped (no DISPLAY)");
        return 0;
    }
    if (wanted("10x10")) Measure("10x10", {"10", "10", "20"}, 100);
    if (wanted("64x64")) Measure("64x64", {"64", "64", "255"}, 50);
    // The same boards without multisampling: what the window's 4 samples cost the software
    // renderer (clearing, shading and resolving four samples per pixel).
    if (wanted("10x10_1sample")) Measure("10x10_1sample", {"10", "10", "20"}, 100, 0);
    if (wanted("64x64_1sample")) Measure("64x64_1sample", {"64", "64", "255"}, 50, 0);
    return 0;
}
