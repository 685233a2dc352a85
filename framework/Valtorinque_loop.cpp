// The frame loop, apart from the rest of the frame so that only programs that run it
// need the Paint and Scene callbacks.
#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"

void ExecuteApplication() {
    System_RePaint = 1;
    do {
        Paint();
        Scene();
        GLFEW_SwapBuffers();
    } while (!GLFEW_WindowShouldClose() && System_CloseApplication == 0);
}
