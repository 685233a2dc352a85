// Program entry: store the command line, run the application's callbacks, tear down.
#include <csignal>
#include <cstdio>

#include "framework/valtorinque.h"

namespace {

// Ctrl+C and SIGTERM end the program through the normal shutdown: the frame loop
// sees the close flag, then Destroy and DestroyApplication run in full.
extern "C" void RequestClose(int) { System_CloseApplication = 1; }

void InstallCloseHandlers() {
    struct sigaction action = {};
    action.sa_handler = RequestClose;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking console read returns instead of hanging
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // The console is the game's log: line-buffered so that a pipe gets every line at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    InstallCloseHandlers();

    Valtorinque_SetParamCount(argc);
    Valtorinque_SetArgc(argc);
    Valtorinque_SetParamStr(argv);
    Valtorinque_SetArgv(argv);
    Valtorinque_RePaint(1);
    Valtorinque_CloseApplication(0);
    Valtorinque();
    ExecuteApplication();
    Destroy();
    DestroyApplication();
    return 0;
}
