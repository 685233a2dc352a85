// Quorvex: a 3D minesweeper on the Valtorinque framework.
#pragma once

#include <cstdint>
#include <mutex>

#include "framework/valtorinque_glfew.h"

constexpr int MAX_DIM = 64;

struct MineCell {
    uint8_t content;  // 0 empty, 4 mine, 5 number, 1 while generating, 255 flooded
    uint8_t state;    // 1 covered, 2 flag, 3 question, 0 empty, 4 mine, 5 number
    uint8_t count;    // neighbouring mines (decorative 1..8 where there are none)
    float angle[3];
    float delta[3];
    uint8_t ticks;  // timer ticks left in the current turn
};

// Board, indexed [x][y].
extern MineCell MineField[MAX_DIM][MAX_DIM];
extern uint8_t xDim, yDim, nMines;
extern int32_t okFlag;
extern uint8_t mx, my, mb;
extern uint32_t step;

// Clock and result time.
extern uint8_t mSecond, Second, Minute, Hour;
extern uint8_t timeMS, timeS, timeM, timeH;

// Scene.
extern GlfewObject OGLvertex[MAX_DIM][MAX_DIM][6];
extern GlfewObject World;
extern float zDepth;
// Leave out the draws of faces turned away from the camera (they change no pixel); the
// tests switch it off to compare.
extern bool skipHiddenFaces;
extern float xr, yr, zr, xr2, yr2, zr2;
extern uint32_t texBase, texMine, texEmpty, texQuestion, texFlag, texOne, texTwo, texThree, texFour, texFive, texSix,
    texSeven, texEight;

// The game state above is shared by the timer thread and the main thread. The tick,
// click handling and the snapshot a frame draws from all hold this lock.
extern std::mutex Game_Lock;

// Rules.
void ReadCommandLine();
void GenerateMinefield();
void DoSomething(uint8_t button);
void Turn2Base();
void Turn2Flag();
void Turn2Question();
void Turn2Empty();
void Turn2Mine();
void Turn2Number();
void Turn2Empties();
void EndOfGameTest();

// Scene.
void SetupScene();
void Get3DMouseXY(uint8_t* x, uint8_t* y);

// Clock and top-ten table.
void TickClock();
void ScoreText(char* dst, size_t size, uint8_t h, uint8_t m, uint8_t s, uint8_t hundredths, uint32_t steps);
struct HiScoreEntry {
    char name[20];
    char score[24];
};
extern HiScoreEntry HiScore[10];
void TopTenPath(char* dst, size_t size);
bool ReadTopTen(const char* path);
bool WriteTopTen(const char* path);
int PlaceInTopTen(const char* score);

// Music.
void StartMusic();
void StopMusic();
void UnloadMusic();
