// System services that need no window: numbers and strings, byte assembly, random numbers, files
// and time, and the constant tables the decoders share. The bottom layer: every other part of the
// framework may use it, and it uses nothing of theirs.
#pragma once

#include <cstdint>

extern uint16_t System_RND, System_RND2;
extern const uint32_t Pow10[7];
extern const uint16_t Pow16[4];
extern const char HexTable[17];
// The sixteen powers of two, used as bit masks by the planar decoders.
extern const uint16_t Pow2[16];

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
