// Valtorinque framework: application frame, system services and the periodic timer.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/System.h"

// ---- Application callbacks, supplied by the application and linked by name ----
void Valtorinque();
void Paint();
void Scene();
void Timer();
void Destroy();

// ---- Application frame ----
constexpr int SYSTEM_PARAM_WORDS = 16;
constexpr int SYSTEM_PARAM_LENGTH = 128;

extern int32_t System_ParamCount;
extern char System_ParamStr[SYSTEM_PARAM_WORDS][SYSTEM_PARAM_LENGTH];
extern int32_t System_argc;
extern char** System_argv;
extern uint32_t System_ScreenWidth;
extern uint32_t System_ScreenHeight;
extern int32_t System_ScreenLeft;
extern int32_t System_ScreenTop;
extern const char* System_WindowTitle;
extern uint8_t System_BGred, System_BGgreen, System_BGblue, System_BGalpha;
// Set when the window's picture is out of date: the frame loop paints only then, and otherwise
// waits for events. Set from the timer thread too, through Valtorinque_RePaint.
extern std::atomic<uint32_t> System_RePaint;
// Seconds the frame loop waits for an event when nothing needs painting (a bound on how late it
// sees a close flag set without an event, e.g. from a signal handler).
extern double System_IdleWait;
extern std::atomic<uint32_t> System_CloseApplication;  // also set from signal handlers
extern void* System_PW;
extern const char* System_HOME;
extern uint32_t System_ApplicationType;
extern uint32_t System_LeftMouseButton, System_MiddleMouseButton, System_RightMouseButton;

void CreateApplication(uint32_t left, uint32_t top, uint32_t width, uint32_t height, const char* title,
                       const char* unused1, const char* unused2, uint8_t red, uint8_t green, uint8_t blue,
                       uint8_t alpha);
void BASE_Init();
void ExecuteApplication();
void DestroyApplication();

void Valtorinque_SetParamCount(int32_t n);
void Valtorinque_SetArgc(int32_t n);
void Valtorinque_SetParamStr(char** argv);
void Valtorinque_SetArgv(char** argv);
int32_t Valtorinque_ParamCount();
char* Valtorinque_ParamStr(uint32_t i);
// Any thread: a non-zero flag also wakes a frame loop that is waiting for events.
void Valtorinque_RePaint(uint32_t flag);
void Valtorinque_CloseApplication(uint32_t flag);
uint32_t Valtorinque_ScreenWidth();
uint32_t Valtorinque_ScreenHeight();
uint32_t Valtorinque_MouseX();
uint32_t Valtorinque_MouseY();
uint32_t Valtorinque_LeftMouseButton();
uint32_t Valtorinque_MiddleMouseButton();
uint32_t Valtorinque_RightMouseButton();
uint32_t Valtorinque_ApplicationType();

// ---- System services ----
extern uint32_t System_KD, System_KU, System_KD_Code, System_MD, System_MU;
extern uint16_t System_MouseX, System_MouseY;
constexpr int SYSTEM_JOYSTICK_SIZE = 4832;
extern uint8_t System_Joystick[SYSTEM_JOYSTICK_SIZE];
extern uint32_t System_JoystickNUM;

uint32_t System_KeyDown();
uint32_t System_KeyUp();
uint32_t System_KeyDownCode();
uint32_t System_MouseDown();
uint32_t System_MouseUp();
uint16_t System_GetMouseX();
uint16_t System_GetMouseY();
uint32_t System_GetScreenWidth();
uint32_t System_GetScreenHeight();
void* System_GetJoystick();

// ---- Periodic timer ----
extern uintptr_t Timer_ID;
void Timer_Create(uint32_t seconds, uint32_t fraction);
void Timer_Timer();
void Timer_Delay(uint32_t a, uint32_t b);
void Timer_Destroy();
