// Application frame: framework globals, parameter table, lifecycle and accessors.
#include "framework/valtorinque.h"

#include <pwd.h>
#include <unistd.h>

#include "extra/extra.h"
#include "framework/valtorinque_glfew.h"
#include "graphics/graphics.h"

int32_t System_ParamCount = 0;
char System_ParamStr[SYSTEM_PARAM_WORDS][SYSTEM_PARAM_LENGTH] = {};
int32_t System_argc = 0;
char** System_argv = nullptr;
uint32_t System_ScreenWidth = 0;
uint32_t System_ScreenHeight = 0;
int32_t System_ScreenLeft = 0;
int32_t System_ScreenTop = 0;
const char* System_WindowTitle = "";
uint8_t System_BGred = 0, System_BGgreen = 0, System_BGblue = 0, System_BGalpha = 0;
std::atomic<uint32_t> System_RePaint{0};
double System_IdleWait = 0.05;
std::atomic<uint32_t> System_CloseApplication{0};
void* System_PW = nullptr;
const char* System_HOME = nullptr;
uint32_t System_ApplicationType = 0;
uint32_t System_LeftMouseButton = 0, System_MiddleMouseButton = 0, System_RightMouseButton = 0;

void CreateApplication(uint32_t left, uint32_t top, uint32_t width, uint32_t height, const char* title, const char*,
                       const char*, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    System_ScreenLeft = static_cast<int32_t>(left);
    System_ScreenTop = static_cast<int32_t>(top);
    System_ScreenWidth = width;
    System_ScreenHeight = height;
    System_WindowTitle = title ? title : "";
    System_BGred = red;
    System_BGgreen = green;
    System_BGblue = blue;
    System_BGalpha = alpha;
    BASE_Init();
    Extra_InitHeap();
    GLFEW_Init();
}

void BASE_Init() {
    struct passwd* pw = getpwuid(getuid());
    System_PW = pw;
    System_HOME = pw ? pw->pw_dir : nullptr;
}

void DestroyApplication() {
    GLFEW_Destroy();
    Graphics_Destroy();
    for (int n = 0; n < 256; ++n) Extra_DestroyHeap(static_cast<uint8_t>(n));
}

void Valtorinque_SetParamCount(int32_t n) { System_ParamCount = n; }
void Valtorinque_SetArgc(int32_t n) { System_argc = n; }

// Words beyond the table's 16 entries are ignored and longer words are truncated to
// 127 characters, so nothing is ever written past the table.
void Valtorinque_SetParamStr(char** argv) {
    for (int i = 0; i < System_ParamCount && i < SYSTEM_PARAM_WORDS; ++i) {
        char* entry = System_ParamStr[i];
        const char* word = argv ? argv[i] : nullptr;
        int k = 0;
        if (word) {
            for (; word[k] != '\0' && k < SYSTEM_PARAM_LENGTH - 1; ++k) entry[k] = word[k];
        }
        entry[k] = '\0';
    }
}

void Valtorinque_SetArgv(char** argv) { System_argv = argv; }
int32_t Valtorinque_ParamCount() { return System_ParamCount; }

// The index is an 8-bit value; indexes past the table fold back onto it rather than
// pointing outside (callers keep them below the count anyway).
char* Valtorinque_ParamStr(uint32_t i) { return System_ParamStr[(i & 255u) % SYSTEM_PARAM_WORDS]; }

void Valtorinque_RePaint(uint32_t flag) {
    // Only the first request wakes the loop; later ones before it paints find the flag set.
    if (System_RePaint.exchange(flag) == 0 && flag != 0) GLFEW_WakeUp();
}
void Valtorinque_CloseApplication(uint32_t flag) { System_CloseApplication = flag; }
uint32_t Valtorinque_ScreenWidth() { return System_ScreenWidth; }
uint32_t Valtorinque_ScreenHeight() { return System_ScreenHeight; }
uint32_t Valtorinque_MouseX() { return System_MouseX; }
uint32_t Valtorinque_MouseY() { return System_MouseY; }
uint32_t Valtorinque_LeftMouseButton() { return System_LeftMouseButton; }
uint32_t Valtorinque_MiddleMouseButton() { return System_MiddleMouseButton; }
uint32_t Valtorinque_RightMouseButton() { return System_RightMouseButton; }
uint32_t Valtorinque_ApplicationType() { return System_ApplicationType; }
