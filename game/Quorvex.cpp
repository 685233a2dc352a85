// Quorvex: set-up, board generation and the rules of a click.
#include "game/Quorvex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extra/extra.h"
#include "framework/valtorinque.h"

MineCell MineField[MAX_DIM][MAX_DIM];
uint8_t xDim = 10, yDim = 10, nMines = 20;
int32_t okFlag = 0;
uint8_t mx = 0, my = 0;
uint8_t mb = PHASE_WAITING;
uint32_t step = 1;
std::mutex Game_Lock;

// fgetc returns EOF both at the end of the file and on a read error; ferror tells the two apart,
// and errno is taken before fclose can change it. A file that opens but holds no byte gives "the
// file is empty".
const char* FileProblem(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return std::strerror(errno);
    const bool any = std::fgetc(file) != EOF;
    const int error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (error != 0) return std::strerror(error);
    return any ? nullptr : "the file is empty";
}

namespace {

// A dark slate blue behind the board.
constexpr uint8_t kClearRed = 20, kClearGreen = 24, kClearBlue = 36;

}  // namespace

// The order matters: ReadCommandLine sets xDim, yDim and nMines before GenerateMinefield uses
// them, and the board exists before SetupScene builds the scene for it.
void Valtorinque() {
    CreateApplication(0, 0, 1024, 768, "Quorvex", "", "", kClearRed, kClearGreen, kClearBlue, 255);
    // GenerateMinefield draws its mine positions from System_RaNDom, so the generator is seeded
    // first.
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
    if (!SetupScene()) {
        // Without its pictures the board cannot be seen: stop rather than show a black window.
        std::fprintf(stderr, "Quorvex: %s\n",
                     System_DirectoryExists("datas")
                         ? "cannot play without the pictures under datas/"
                         : "no datas/ folder here: run Quorvex from the folder that holds datas/");
        DestroyApplication();
        std::exit(EXIT_FAILURE);
    }
    std::printf("\n\nOK, let's play.\n\n");
    // Turn2Empties pushes three bytes (x, y, direction) for each cell it floods. A cell is flooded
    // at most once, because CONTENT_FLOODED marks it.
    Extra_CreateHeap(0, 3u * xDim * yDim);
    Extra_SetHeap(0, 0);
    StartMusic();
    Timer_Create(0, 10000000);
}

namespace {

// The same board as the initial values of xDim, yDim and nMines.
constexpr uint8_t kFallbackX = 10, kFallbackY = 10, kFallbackMines = 20;

// Digits only: no sign, no blanks, no prefix. value saturates far above any valid size.
bool PlainDecimal(const char* word, unsigned long& value) {
    // value stops growing once it reaches 100000, so long inputs cannot wrap. For example,
    // "1234567" gives 123456, which every range check then refuses.
    value = 0;
    if (*word == '\0') return false;
    for (const char* p = word; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (value < 100000) value = value * 10 + static_cast<unsigned long>(*p - '0');
    }
    return true;
}

// A word as it can be shown on a terminal: other bytes as \xNN.
std::string Printable(const char* word) {
    // The backslash and the double quote are escaped as well, so the text stays unambiguous inside
    // the quotes of the messages; a tab becomes \x09.
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p != 0; ++p) {
        if (*p >= 0x20 && *p < 0x7f && *p != '\\' && *p != '"') {
            out += static_cast<char>(*p);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", *p);
            out += escaped;
        }
    }
    return out;
}

// Why the three words cannot be played, or an empty text when they can.
std::string Refusal(int words, unsigned long& x, unsigned long& y, unsigned long& mines) {
    // The first bad word is reported, in the order width, height, mines.
    if (words != 3) return "expected three numbers xDim yDim nMines, got " + std::to_string(words);
    const char* const what[3] = {"width", "height", "number of mines"};
    unsigned long* const value[3] = {&x, &y, &mines};
    std::string text[3];
    for (int i = 0; i < 3; ++i) {
        const char* word = Valtorinque_ParamStr(static_cast<uint32_t>(i + 1));
        text[i] = Printable(word);
        if (!PlainDecimal(word, *value[i]))
            return std::string("the ") + what[i] + " \"" + text[i] + "\" is not a plain decimal number";
    }
    if (x < 2 || x > MAX_DIM) return "the width " + text[0] + " is outside 2-64";
    if (y < 2 || y > MAX_DIM) return "the height " + text[1] + " is outside 2-64";
    // nMines is a uint8_t, so a larger count could not be stored.
    if (mines > 255) return text[2] + " mines are over 255, the most a board holds";
    // With more mines than cells, the placement loop of GenerateMinefield would search forever for
    // a free cell. Equal counts are refused too.
    if (mines >= x * y) return text[2] + " mines leave no free cell among the " + std::to_string(x * y) + " cells";
    return "";
}

}  // namespace

// Anything but three valid numbers plays the fall-back board; a refused command line is
// reported in one line on stderr. No arguments at all is the usual way to get that board.
void ReadCommandLine() {
    okFlag = 0;
    // Word 0 is not counted; the three numbers are words 1 to 3.
    const int words = Valtorinque_ParamCount() - 1;
    unsigned long x = 0, y = 0, mines = 0;
    if (words > 0) {
        const std::string refusal = Refusal(words, x, y, mines);
        if (refusal.empty()) {
            okFlag = 1;
        } else {
            std::string given;
            // At most SYSTEM_PARAM_WORDS - 1 words are echoed; " ..." marks that the command line
            // had more.
            for (int i = 1; i <= words && i < SYSTEM_PARAM_WORDS; ++i) {
                if (i > 1) given += ' ';
                given += Printable(Valtorinque_ParamStr(static_cast<uint32_t>(i)));
            }
            if (words >= SYSTEM_PARAM_WORDS) given += " ...";
            std::fprintf(stderr, "Quorvex: command line \"%s\" refused: %s; playing %d x %d with %d mines instead\n",
                         given.c_str(), refusal.c_str(), kFallbackX, kFallbackY, kFallbackMines);
        }
    }
    // Refusal has bounded x and y to 2-64 and the mines to 255, so the casts to uint8_t keep the
    // values.
    if (okFlag) {
        xDim = static_cast<uint8_t>(x);
        yDim = static_cast<uint8_t>(y);
        nMines = static_cast<uint8_t>(mines);
    } else {
        xDim = kFallbackX;
        yDim = kFallbackY;
        nMines = kFallbackMines;
    }
}

namespace {

// Uses the current xDim and yDim, not MAX_DIM.
bool Inside(int x, int y) { return x >= 0 && y >= 0 && x < xDim && y < yDim; }

// The eight neighbour offsets, diagonals included, paired by index.
constexpr int kNeighbourX[8] = {-1, 1, 0, 0, -1, 1, 1, -1};
constexpr int kNeighbourY[8] = {0, 0, -1, 1, -1, 1, -1, 1};

// Flood-fill directions clockwise from north, numbered from 1 as the stack stores them.
constexpr int kNorth = 1, kNorthWest = 8;
// Index 0 is a placeholder, so a stored direction byte indexes directly. From 1: north (0,-1),
// north-east, east, south-east, south, south-west, west, north-west (-1,-1); y grows southwards.
constexpr int kDirX[kNorthWest + 1] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDirY[kNorthWest + 1] = {0, -1, -1, 0, 1, 1, 1, 0, -1};

void StartTurn(uint8_t state, float dx, float dy, float dz, uint8_t ticks) {
    // The cell shows its new state at once; delta and ticks carry the cube's turn over the
    // following timer ticks.
    MineCell& c = MineField[mx][my];
    c.state = state;
    c.delta[0] = dx;
    c.delta[1] = dy;
    c.delta[2] = dz;
    c.ticks = ticks;
}

}  // namespace

void GenerateMinefield() {
    // Resets only the xDim x yDim part in use; count must start at 0 for the counting pass.
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x)
            MineField[x][y] = MineCell{CONTENT_UNSET, STATE_COVERED, 0, {0, 0, 0}, {0, 0, 0}, 0};
    }
    for (int i = 0; i < nMines; ++i) {
        uint8_t x = static_cast<uint8_t>(System_RaNDom(xDim));
        uint8_t y = static_cast<uint8_t>(System_RaNDom(yDim));
        // This draws again until it finds a cell without a mine. It ends only while nMines is
        // below the cell count, as ReadCommandLine ensures.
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
            // Cells without neighbouring mines stay CONTENT_UNSET until the last pass makes them
            // CONTENT_EMPTY.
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
// The mine's turn lasts 180 ticks, twice the 90 ticks of every other turn.
void Turn2Mine() { StartTurn(STATE_MINE, -1, 0, 0, 180); }
void Turn2Number() { StartTurn(STATE_NUMBER, 0, -1, 0, 90); }

// Acts on the cell (mx, my). A left click uncovers a covered cell. A right click cycles it from
// covered to flag, to question mark, and back to covered. A left click on a flag or a question
// mark, and any click on an uncovered cell, starts no turn and puts mb back to PHASE_WAITING; the
// other cases leave mb unchanged.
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

// Floods outward from (mx, my) using the Extra byte stack. Every empty cell reached, diagonals
// included, is uncovered and queued for its own scan. Numbered cells next to them are uncovered
// but not expanded, and flagged or questioned cells are left alone. Mines are never touched.
// Afterwards mx and my hold the last cell pulled, not the clicked one.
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
    // Marking the cell before it is pushed keeps any cell from being queued twice. Flooded cells
    // keep CONTENT_FLOODED, not CONTENT_EMPTY, after the fill.
    MineField[mx][my].content = CONTENT_FLOODED;
    Turn2Empty();
    while (!Extra_EmptyHeap()) {
        // Pulled in the reverse of the push order: direction, then y, then x.
        int d = Extra_PullByte();
        my = static_cast<uint8_t>(Extra_PullByte());
        mx = static_cast<uint8_t>(Extra_PullByte());
        for (; d <= kNorthWest; ++d) {
            const int nx = mx + kDirX[d], ny = my + kDirY[d];
            if (!Inside(nx, ny)) continue;
            MineCell& n = MineField[nx][ny];
            const bool marked = n.state == STATE_FLAG || n.state == STATE_QUESTION;
            // A number already uncovered is skipped, so its turn is not started again.
            if (n.content == CONTENT_NUMBER && !marked && n.state != STATE_NUMBER) {
                turnNeighbour(nx, ny, Turn2Number);
            } else if (n.content == CONTENT_EMPTY && !marked) {
                Extra_PushByte(static_cast<uint8_t>(nx));
                Extra_PushByte(static_cast<uint8_t>(ny));
                Extra_PushByte(kNorth);
                n.content = CONTENT_FLOODED;
                turnNeighbour(nx, ny, Turn2Empty);
                // The loop's ++d makes this kNorth. The current cell is rescanned, and cells
                // flooded by now no longer match CONTENT_EMPTY, so the rescan reaches only the
                // rest of its neighbours.
                d = kNorth - 1;  // rescan the current cell from north
            }
        }
    }
}
