// Quorvex: a 3D minesweeper on the Valtorinque framework.
#pragma once

#include <cstdint>
#include <mutex>

#include "framework/valtorinque_glfew.h"

constexpr int MAX_DIM = 64;

// What a cell holds (MineCell::content).
enum CellContent : uint8_t {
    CONTENT_EMPTY = 0,  // no neighbouring mine
    CONTENT_UNSET = 1,  // only while the board is generated
    CONTENT_MINE = 4,
    CONTENT_NUMBER = 5,     // at least one neighbouring mine
    CONTENT_FLOODED = 255,  // an empty cell a flood fill has already taken
};

// What a cell shows (MineCell::state). An uncovered cell shows the code of its content.
enum CellState : uint8_t {
    STATE_EMPTY = 0,
    STATE_COVERED = 1,
    STATE_FLAG = 2,
    STATE_QUESTION = 3,
    STATE_MINE = 4,
    STATE_NUMBER = 5,
};

// The game phase (mb). Clicks are taken only while waiting; the tick and the main thread
// change cells only in the phases that belong to them.
enum GamePhase : uint8_t {
    PHASE_WAITING = 0,        // for a click
    PHASE_TURNING = 1,        // a move's cubes turn; back to waiting when all are at rest
    PHASE_WON = 2,            // the board spins until the end
    PHASE_LOST = 3,           // the remaining cells turn over
    PHASE_PULLING_BACK = 4,   // lost: the camera moves back to twice its distance
    PHASE_LOST_SPINNING = 5,  // lost: the spread board spins until the end
};

// The buttons DoSomething takes.
enum ClickButton : uint8_t { CLICK_LEFT = 1, CLICK_RIGHT = 2 };

// The faces of a cell's cube (the last index of OGLvertex) and the state each one shows.
enum CubeFace : uint8_t {
    FACE_FRONT = 0,   // covered
    FACE_BACK = 1,    // mine
    FACE_TOP = 2,     // empty
    FACE_BOTTOM = 3,  // question mark
    FACE_LEFT = 4,    // number
    FACE_RIGHT = 5,   // flag
};
constexpr int CUBE_FACES = 6;

struct MineCell {
    uint8_t content;  // CellContent
    uint8_t state;    // CellState
    uint8_t count;    // neighbouring mines (decorative 1..8 where there are none)
    float angle[3];
    float delta[3];
    uint8_t ticks;  // timer ticks left in the current turn
};

// Board, indexed [x][y].
extern MineCell MineField[MAX_DIM][MAX_DIM];
extern uint8_t xDim, yDim, nMines;
extern int32_t okFlag;
extern uint8_t mx, my;
extern uint8_t mb;  // GamePhase
extern uint32_t step;

// Clock and result time.
extern uint8_t mSecond, Second, Minute, Hour;
extern uint8_t timeMS, timeS, timeM, timeH;

// Scene.
extern GlfewObject OGLvertex[MAX_DIM][MAX_DIM][CUBE_FACES];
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

// Rules. A refused command line is reported on stderr; the fall-back board is played.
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
// False when one of the textures cannot be loaded; each such file is named on stderr with the
// reason, and no object is created then.
bool SetupScene();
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

// Why a data file cannot be used: the system's reason when it cannot be opened or read, "the
// file is empty", or null when it holds at least one readable byte.
const char* FileProblem(const char* path);

// Corner display: the game clock and the mines left in a character-ROM font, on a
// half-transparent plate at the window's top-left corner, over the board. The clock shows 0:00
// until the first counted click and the result time once the game is over.
constexpr uint8_t OVERLAY_INK_RED = 255, OVERLAY_INK_GREEN = 236, OVERLAY_INK_BLUE = 120;
constexpr int OVERLAY_PADDING = 2;  // plate pixels around the text
struct OverlayLayout {
    uint8_t set, scale;  // font set (Graphics_SetFont) and its scale in both directions
    int16_t x, y;        // window pixel of the plate's top-left corner
};
// Seconds shown and mines left (mines minus flags); call under Game_Lock.
uint32_t ShownSeconds();
int MinesLeft();
// "Time M:SS  Mines N", with H:MM:SS from an hour on.
void OverlayText(char* dst, size_t size, uint32_t seconds, int minesLeft);
// For a window of that height: the 8 x 16 font where the strip above the grid, or half a row of
// cells, holds its plate; the 8 x 8 font otherwise (large boards).
OverlayLayout PlaceOverlay(uint32_t screenHeight);
// Timer, under Game_Lock: true when the time shown has changed, so a frame is due.
bool OverlayTick();
// Paint, after the board: redraws the canvas when its text changed and lays it over the window.
void DrawOverlay();
void DestroyOverlay();

// Music.
void StartMusic();
void StopMusic();
void UnloadMusic();
