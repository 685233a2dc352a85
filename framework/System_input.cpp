// System services of the application frame: the input words the window latches and their getters.
#include "framework/valtorinque.h"

// Latched by the window's input callbacks: each holds the last key or button code (mouse 1 left, 2
// middle, 3 right), overwritten by later events, until its getter reads it.
uint32_t System_KD = 0, System_KU = 0, System_KD_Code = 0, System_MD = 0, System_MU = 0;
uint16_t System_MouseX = 0, System_MouseY = 0;
uint8_t System_Joystick[SYSTEM_JOYSTICK_SIZE] = {};
uint32_t System_JoystickNUM = 0;

namespace {

// Reads and zeroes in one call, so each latched event is reported once; a second read before any
// new event returns 0.
template <typename T>
T TakeAndClear(T& word) {
    const T value = word;
    word = 0;
    return value;
}

}  // namespace

uint32_t System_KeyDown() { return TakeAndClear(System_KD); }
uint32_t System_KeyUp() { return TakeAndClear(System_KU); }
uint32_t System_KeyDownCode() { return TakeAndClear(System_KD_Code); }
uint32_t System_MouseDown() { return TakeAndClear(System_MD); }
uint32_t System_MouseUp() { return TakeAndClear(System_MU); }
// Position words are not cleared: they keep the last cursor place, wrapped modulo 65536.
uint16_t System_GetMouseX() { return System_MouseX; }
uint16_t System_GetMouseY() { return System_MouseY; }
uint32_t System_GetScreenWidth() { return System_ScreenWidth; }
uint32_t System_GetScreenHeight() { return System_ScreenHeight; }
void* System_GetJoystick() { return System_Joystick; }
