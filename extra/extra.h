// Valtorinque utility module Extra: 3D matrices and a small software projection,
// numbered byte heaps, sorting routines, colour and numeral conversions.
#pragma once

#include <cstdint>

// ---- 3D math ----
// A matrix is 16 floats, row-major (element r, c at index 4r + c), acting on column
// vectors; a vector is 4 floats x, y, z, w. Functions take plain float pointers so that
// the float[16] and float[4] members of the GL objects can be passed directly.

void Extra_Identity(float* m);
void Extra_Vector(float* v, float x, float y, float z, float w);
void Extra_CopyMatrix(float* dst, const float* src);
// dst = a * b; dst may alias a and/or b.
void Extra_Multiply(float* dst, const float* a, const float* b);
// dst = R * src (premultiply by a rotation); dst may alias src.
void Extra_RotateX(float* dst, const float* src, float degrees);
void Extra_RotateY(float* dst, const float* src, float degrees);
void Extra_RotateZ(float* dst, const float* src, float degrees);
// dst = T * src with t in column 3 of row 0, 1 or 2; dst may alias src.
void Extra_TranslateX(float* dst, const float* src, float t);
void Extra_TranslateY(float* dst, const float* src, float t);
void Extra_TranslateZ(float* dst, const float* src, float t);
// dst = S * src with k on diagonal element 0, 1 or 2; dst may alias src.
void Extra_ScaleX(float* dst, const float* src, float k);
void Extra_ScaleY(float* dst, const float* src, float k);
void Extra_ScaleZ(float* dst, const float* src, float k);

void Extra_SubVector(float* dst, const float* a, const float* b);
float Extra_MulVector(const float* a, const float* b);  // four-component dot product
float Extra_LenVector(const float* v);                  // length over all four components
void Extra_ScaleVector(float* dst, const float* v, float k);
void Extra_NormalVector(float* dst, const float* v);                 // a zero vector is left as zero
void Extra_CrossVector(float* dst, const float* a, const float* b);  // dst.w = 1

// View matrix. Note: eye.x, eye.y and eye.z are negated in place.
void Extra_LookAt(float* dst, float* eye, const float* centre, const float* up);
void Extra_Ortho(float* dst, float left, float right, float bottom, float top, float nearPlane, float farPlane);
void Extra_Perspective(float* dst, float fovDegrees, float aspect, float nearPlane, float farPlane);
float Extra_Deg2Rad(double degrees);

// ---- Software projection and screen picking ----
struct Extra3DWorld {
    int16_t CenterX;
    int16_t CenterY;
    int16_t Distance;
    int16_t Focal;
    int16_t AngleX;
    int16_t AngleY;
    int16_t AngleZ;
};

struct ScreenPoint {
    int16_t x;
    int16_t y;
    uint8_t visible;
};

extern Extra3DWorld Extra_3DWorld;

void Extra_3Dinit(int32_t centerX, int32_t centerY, int32_t distance, int32_t focal, int32_t angleX, int32_t angleY,
                  int32_t angleZ);
Extra3DWorld Extra_Get3DWorld();
void Extra_Set3DWorld(Extra3DWorld world);
ScreenPoint Extra_2D(double x, double y, double z);
uint8_t Extra_3Dvisible(ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, ScreenPoint p4);
float Extra_3DclickAB(ScreenPoint a, ScreenPoint b, ScreenPoint c, float mx, float my);
float Extra_3DclickBC(ScreenPoint a, ScreenPoint b, ScreenPoint c, float mx, float my);
float Extra_3DclickCA(ScreenPoint a, ScreenPoint b, ScreenPoint c, float mx, float my);
uint8_t Extra_3Dclick(ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, ScreenPoint p4, float mx, float my);
void Extra_xy3d(int32_t* x, int32_t* y, int32_t z);

// ---- Byte heaps ----
// 256 numbered byte buffers, each used as a stack or a queue of bytes, words and
// double words (little-endian). Operations outside a heap's bounds, on an empty heap or
// on a heap that does not exist do nothing (pulls return 0).
constexpr int EXTRA_HEAPS = 256;

extern uint8_t* Extra_Heap[EXTRA_HEAPS];
extern uint32_t Extra_Head[EXTRA_HEAPS];
extern uint32_t Extra_Tail[EXTRA_HEAPS];
extern uint32_t Extra_HeapSize[EXTRA_HEAPS];  // bytes allocated for each heap
extern uint8_t Extra_Pointer;
extern uint8_t Extra_LIFOorFIFO;

void Extra_InitHeap();
void Extra_CreateHeap(uint8_t number, uint32_t size);
void Extra_SetHeap(uint8_t number, uint8_t order);
void Extra_DestroyHeap(uint8_t number);
uint8_t Extra_EmptyHeap();
void Extra_PushByte(uint32_t b);
uint8_t Extra_PullByte();
void Extra_PushWord(uint32_t w);
uint16_t Extra_PullWord();
void Extra_PushDWord(uint32_t d);
uint32_t Extra_PullDWord();

// ---- Sorting (ascending, in place, 32-bit signed elements, 16-bit counts) ----
void Extra_SelectionSort(int32_t* a, uint16_t n);
void Extra_InsertSort(int32_t* a, uint16_t n);
void Extra_BubbleSort(int32_t* a, uint16_t n);
void Extra_HeapSort(int32_t* a, uint16_t n);
void Extra_MakeHeap(int32_t* a, uint16_t i, uint16_t last);
void Extra_MergeSort(int32_t* a, uint16_t n);
void Extra_MakeMerge(uint16_t lo, uint16_t hi);
void Extra_QuickSort(int32_t* a, uint16_t n);
void Extra_MakeDivide(int32_t* a, uint16_t lo, uint16_t hi);
void Extra_CruiserSort(int32_t* a, uint16_t n);
void Extra_MakeCruiser(int32_t* a, uint16_t lo, uint16_t hi);

// ---- Colour and numeral conversions ----
extern uint8_t Extra_Red, Extra_Green, Extra_Blue;
extern uint8_t Extra_Yluma, Extra_ChromaBlue, Extra_ChromaRed;

struct ExtraRomanEntry {
    uint16_t Value;
    char Text[8];
};
extern const ExtraRomanEntry Extra_Rome[30];

// Return the result before it is stored modulo 256.
int32_t Extra_RGBtoYCbCr(uint32_t r, uint32_t g, uint32_t b);
int32_t Extra_YCbCrtoRGB(uint32_t y, uint32_t cb, uint32_t cr);
uint8_t Extra_GetYluma();
uint8_t Extra_GetChromaBlue();
uint8_t Extra_GetChromaRed();
// Base 0 means Roman numerals; positional bases are 2..36. dst needs room for 33 bytes
// (base 2) or 41 bytes (Roman form of any 32-bit value).
void Extra_Convert(uint8_t fromBase, uint8_t toBase, const char* src, char* dst);
