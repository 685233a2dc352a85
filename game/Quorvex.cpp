// Quorvex: set-up, board generation and the rules of a click.
#include "game/Quorvex.h"

#include <cstdio>

#include "extra/extra.h"
#include "framework/valtorinque.h"

MineCell MineField[MAX_DIM][MAX_DIM];
uint8_t xDim = 10, yDim = 10, nMines = 20;
int32_t okFlag = 0;
uint8_t mx = 0, my = 0, mb = 0;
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

// Flood-fill directions clockwise from north, index 1..8.
constexpr int kDirX[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDirY[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};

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
        for (int x = 0; x < xDim; ++x) MineField[x][y] = MineCell{1, 1, 0, {0, 0, 0}, {0, 0, 0}, 0};
    }
    for (int i = 0; i < nMines; ++i) {
        uint8_t x = static_cast<uint8_t>(System_RaNDom(xDim));
        uint8_t y = static_cast<uint8_t>(System_RaNDom(yDim));
        while (MineField[x][y].content != 1) {
            x = static_cast<uint8_t>(System_RaNDom(xDim));
            y = static_cast<uint8_t>(System_RaNDom(yDim));
        }
        MineField[x][y].content = 4;
    }
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            MineCell& c = MineField[x][y];
            if (c.content == 4) continue;
            for (int k = 0; k < 8; ++k) {
                const int nx = x + kNeighbourX[k], ny = y + kNeighbourY[k];
                if (Inside(nx, ny) && MineField[nx][ny].content == 4) ++c.count;
            }
            if (c.count > 0) c.content = 5;
        }
    }
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            if (MineField[x][y].content == 1) MineField[x][y].content = 0;
        }
    }
}

void Turn2Base() { StartTurn(1, -1, 0, 0, 90); }
void Turn2Flag() { StartTurn(2, 0, 1, 0, 90); }
void Turn2Question() { StartTurn(3, 1, -1, 0, 90); }
void Turn2Empty() { StartTurn(0, -1, 0, 0, 90); }
void Turn2Mine() { StartTurn(4, -1, 0, 0, 180); }
void Turn2Number() { StartTurn(5, 0, -1, 0, 90); }

void DoSomething(uint8_t button) {
    const MineCell& c = MineField[mx][my];
    switch (c.state) {
        case 1:
            if (button == 1) {
                if (c.content == 0)
                    Turn2Empties();
                else if (c.content == 4)
                    Turn2Mine();
                else if (c.content == 5)
                    Turn2Number();
                else
                    mb = 0;
            } else {
                Turn2Flag();
            }
            break;
        case 2:
            if (button == 1)
                mb = 0;
            else
                Turn2Question();
            break;
        case 3:
            if (button == 1)
                mb = 0;
            else
                Turn2Base();
            break;
        default: mb = 0; break;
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
    Extra_PushByte(1);
    MineField[mx][my].content = 255;
    Turn2Empty();
    while (!Extra_EmptyHeap()) {
        int d = Extra_PullByte();
        my = static_cast<uint8_t>(Extra_PullByte());
        mx = static_cast<uint8_t>(Extra_PullByte());
        for (; d <= 8; ++d) {
            const int nx = mx + kDirX[d], ny = my + kDirY[d];
            if (!Inside(nx, ny)) continue;
            MineCell& n = MineField[nx][ny];
            if (n.content == 5 && n.state != 2 && n.state != 3 && n.state != 5) {
                turnNeighbour(nx, ny, Turn2Number);
            } else if (n.content == 0 && n.state != 2 && n.state != 3) {
                Extra_PushByte(static_cast<uint8_t>(nx));
                Extra_PushByte(static_cast<uint8_t>(ny));
                Extra_PushByte(1);
                n.content = 255;
                turnNeighbour(nx, ny, Turn2Empty);
                d = 0;  // rescan the current cell from north
            }
        }
    }
}
