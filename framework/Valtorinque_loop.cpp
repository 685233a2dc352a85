// The frame loop, apart from the rest of the frame so that only programs that run it
// need the Paint and Scene callbacks.
#include <cstdio>
#include <cstdlib>

#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"

// Paints only when the picture is out of date (System_RePaint): a frame at rest would only
// redraw what is on screen. Scene runs on every turn of the loop, since it reads the input.
// Without a frame to paint the loop sleeps in the window system until an event, a repaint
// request from another thread (which posts an event) or the idle wait ends.
void ExecuteApplication() {
    System_RePaint = 1;
    // VALTORINQUE_FRAME_STATS set: the loop reports at its end how many frames it presented,
    // for checking from outside that a program at rest stops drawing.
    const bool stats = std::getenv("VALTORINQUE_FRAME_STATS") != nullptr;
    unsigned long long presented = 0, turns = 0;
    do {
        const bool paint = System_RePaint.exchange(0) != 0;
        if (paint) Paint();
        Scene();
        if (paint) {
            GLFEW_SwapBuffers();
            ++presented;
        } else {
            // A repaint asked for by Scene is not kept waiting.
            GLFEW_WaitEvents(System_RePaint != 0 ? 0.0 : System_IdleWait);
        }
        ++turns;
    } while (!GLFEW_WindowShouldClose() && System_CloseApplication == 0);
    if (stats) std::fprintf(stderr, "Valtorinque: %llu frames presented in %llu loop turns\n", presented, turns);
}
