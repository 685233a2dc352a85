// Quorvex: set-up, board generation and the rules of a click.
#include "game/Quorvex.h"

#include <cstdio>

#include "extra/extra.h"
#include "framework/valtorinque.h"

MineCell MineField[MAX_DIM][MAX_DIM];
uint8_t xDim = 10, yDim = 10, nMines = 20;
int32_t okFlag = 0;
uint8_t mx = 0, my = 0;
uint8_t mb = PHASE_WAITING;
uint32_t step = 1;
std::mutex Game_Lock;

namespace {

// A dark slate blue behind the board.
constexpr uint8_t kClearRed = 20, kClearGreen = 24, kClearBlue = 36;

}  // namespace

void Valtorinque() {
    CreateApplication(0, 0, 1024, 768, "Quorvex", "", "", kClearRed, kClearGreen, kClearBlue, 255);
    System_RaNDomize();
    std::printf("\nWelcome to the latest VALTORINQUE production!\n\n");
    std::printf("Minefield properties:\n");
    ReadCommandLine();
    std::printf("X dimension : %d\n", xDim);
    std::printf("Y dimension : %d\n", yDim);
    std::printf("Mines       : %d\n\n", nMines);
    std::printf("BTW: Quorvex.exe xDim yDim nMines\n\n");
    std::printf("Generate minefield...\n");
    GenerateMinefield();
    SetupScene();
    std::printf("\n\nOK, let's play.\n\n");
    Extra_CreateHeap(0, 3u * xDim * yDim);
    Extra_SetHeap(0, 0);
    StartMusic();
    Timer_Create(0, 10000000);
}

void ReadCommandLine() {
    okFlag = 0;
    if (Valtorinque_ParamCount() == 4) {
        okFlag = 1;
        xDim = static_cast<uint8_t>(System_StrToInt(Valtorinque_ParamStr(1)));
        yDim = static_cast<uint8_t>(System_StrToInt(Valtorinque_ParamStr(2)));
        nMines = static_cast<uint8_t>(System_StrToInt(Valtorinque_ParamStr(3)));
        const bool ok = nMines < xDim * yDim && xDim >= 2 && xDim <= MAX_DIM && yDim >= 2 && yDim <= MAX_DIM;
        if (!ok) okFlag = 0;
    }
    if (!okFlag) {
        xDim = 10;
        yDim = 10;
        nMines = 20;
    }
}

namespace {

bool Inside(int x, int y) { return x >= 0 && y >= 0 && x < xDim && y < yDim; }

constexpr int kNeighbourX[8] = {-1, 1, 0, 0, -1, 1, 1, -1};
constexpr int kNeighbourY[8] = {0, 0, -1, 1, -1, 1, -1, 1};

// Flood-fill directions clockwise from north, numbered from 1 as the stack stores them.
constexpr int kNorth = 1, kNorthWest = 8;
constexpr int kDirX[kNorthWest + 1] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDirY[kNorthWest + 1] = {0, -1, -1, 0, 1, 1, 1, 0, -1};

void StartTurn(uint8_t state, float dx, float dy, float dz, uint8_t ticks) {
    MineCell& c = MineField[mx][my];
    c.state = state;
    c.delta[0] = dx;
    c.delta[1] = dy;
    c.delta[2] = dz;
    c.ticks = ticks;
}

}  // namespace

void GenerateMinefield() {
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x)
            MineField[x][y] = MineCell{CONTENT_UNSET, STATE_COVERED, 0, {0, 0, 0}, {0, 0, 0}, 0};
    }
    for (int i = 0; i < nMines; ++i) {
        uint8_t x = static_cast<uint8_t>(System_RaNDom(xDim));
        uint8_t y = static_cast<uint8_t>(System_RaNDom(yDim));
        while (MineField[x][y].content != CONTENT_UNSET) {
            x = static_cast<uint8_t>(System_RaNDom(xDim));
            y = static_cast<uint8_t>(System_RaNDom(yDim));
        }
        MineField[x][y].content = CONTENT_MINE;
    }
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            MineCell& c = MineField[x][y];
            if (c.content == CONTENT_MINE) continue;
            for (int k = 0; k < 8; ++k) {
                const int nx = x + kNeighbourX[k], ny = y + kNeighbourY[k];
                if (Inside(nx, ny) && MineField[nx][ny].content == CONTENT_MINE) ++c.count;
            }
            if (c.count > 0) c.content = CONTENT_NUMBER;
        }
    }
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            if (MineField[x][y].content == CONTENT_UNSET) MineField[x][y].content = CONTENT_EMPTY;
        }
    }
}

void Turn2Base() { StartTurn(STATE_COVERED, -1, 0, 0, 90); }
void Turn2Flag() { StartTurn(STATE_FLAG, 0, 1, 0, 90); }
void Turn2Question() { StartTurn(STATE_QUESTION, 1, -1, 0, 90); }
void Turn2Empty() { StartTurn(STATE_EMPTY, -1, 0, 0, 90); }
void Turn2Mine() { StartTurn(STATE_MINE, -1, 0, 0, 180); }
void Turn2Number() { StartTurn(STATE_NUMBER, 0, -1, 0, 90); }

void DoSomething(uint8_t button) {
    const MineCell& c = MineField[mx][my];
    switch (c.state) {
        case STATE_COVERED:
            if (button == CLICK_LEFT) {
                if (c.content == CONTENT_EMPTY)
                    Turn2Empties();
                else if (c.content == CONTENT_MINE)
                    Turn2Mine();
                else if (c.content == CONTENT_NUMBER)
                    Turn2Number();
                else
                    mb = PHASE_WAITING;
            } else {
                Turn2Flag();
            }
            break;
        case STATE_FLAG:
            if (button == CLICK_LEFT)
                mb = PHASE_WAITING;
            else
                Turn2Question();
            break;
        case STATE_QUESTION:
            if (button == CLICK_LEFT)
                mb = PHASE_WAITING;
            else
                Turn2Base();
            break;
        default: mb = PHASE_WAITING; break;
    }
}

void Turn2Empties() {
    // The turn operations act on (mx, my), so the scanned cell is saved on the stack
    // around each neighbour's turn.
    auto turnNeighbour = [](int nx, int ny, void (*turn)()) {
        Extra_PushByte(mx);
        Extra_PushByte(my);
        mx = static_cast<uint8_t>(nx);
        my = static_cast<uint8_t>(ny);
        turn();
        my = static_cast<uint8_t>(Extra_PullByte());
        mx = static_cast<uint8_t>(Extra_PullByte());
    };

    Extra_PushByte(mx);
    Extra_PushByte(my);
    Extra_PushByte(kNorth);
    MineField[mx][my].content = CONTENT_FLOODED;
    Turn2Empty();
    while (!Extra_EmptyHeap()) {
        int d = Extra_PullByte();
        my = static_cast<uint8_t>(Extra_PullByte());
        mx = static_cast<uint8_t>(Extra_PullByte());
        for (; d <= kNorthWest; ++d) {
            const int nx = mx + kDirX[d], ny = my + kDirY[d];
            if (!Inside(nx, ny)) continue;
            MineCell& n = MineField[nx][ny];
            const bool marked = n.state == STATE_FLAG || n.state == STATE_QUESTION;
            if (n.content == CONTENT_NUMBER && !marked && n.state != STATE_NUMBER) {
                turnNeighbour(nx, ny, Turn2Number);
            } else if (n.content == CONTENT_EMPTY && !marked) {
                Extra_PushByte(static_cast<uint8_t>(nx));
                Extra_PushByte(static_cast<uint8_t>(ny));
                Extra_PushByte(kNorth);
                n.content = CONTENT_FLOODED;
                turnNeighbour(nx, ny, Turn2Empty);
                d = kNorth - 1;  // rescan the current cell from north
            }
        }
    }
}
