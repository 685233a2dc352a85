// Valtorinque framework: application frame, system services and the periodic timer.
#pragma once

#include <atomic>
#include <cstdint>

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
extern uint32_t System_RePaint;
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
extern uint16_t System_RND, System_RND2;
extern const uint32_t Pow10[7];
extern const uint16_t Pow16[4];
extern const char HexTable[17];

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

int32_t System_min(int32_t a, int32_t b);
int32_t System_Clamp(int32_t v, int32_t lo, int32_t hi);
uint16_t System_MakeUWord(uint32_t lo, uint32_t hi);
int32_t System_MakeWord(uint32_t lo, uint32_t hi);
uint32_t System_MakeUDWord(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3);

uint16_t System_StrLen(const char* s);
void System_StrCpy(char* dst, const char* src);
void System_StrCat(char* dst, const char* src);
void System_IntToStr(uint32_t value, char* dst);
char* System_itoa(int32_t value, char* dst, int radix);
uint32_t System_StrToInt(const char* s);
uint32_t System_ReadNumber(const char* buf, uint32_t* pos);
uint16_t System_ReadHexNumber(const char* buf, uint32_t* pos, uint8_t n);
void System_StrSkipSpace(const char* buf, uint32_t* pos);
int System_StrSearch(const char* text, const char* pattern, uint32_t* pos, int8_t caseOffset);

void System_RaNDomize();
uint16_t System_RaNDom(uint16_t n);

int System_FileExists(const char* path);
int System_DirectoryExists(const char* path);
// Reads the file into buf (NUL-terminated) and returns the bytes stored, 0 when it cannot be read.
// At most capacity - 1 bytes are stored; the size is taken modulo 65536 first.
uint32_t System_LoadTextFile(const char* path, char* buf, uint32_t capacity = 65537);
void System_Sleep(uint32_t us);
int System_SetTimer(void (*handler)(int), uint32_t ms);

// ---- Periodic timer ----
extern uintptr_t Timer_ID;
void Timer_Create(uint32_t seconds, uint32_t fraction);
void Timer_Timer();
void Timer_Delay(uint32_t a, uint32_t b);
void Timer_Destroy();
