// Shutdown: the farewell, the top-ten table of the board and the winner's name.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "extra/extra.h"
#include "framework/valtorinque.h"
#include "game/Quorvex.h"

HiScoreEntry HiScore[10];
char fnHiscore[32];
char tmpStr[32];
FILE* fhHiscore = nullptr;

namespace {

const char* const kDefaultName = "NoName";
const char* const kDefaultScore = "59:59:59:1000, 10000";

// Copies a text into a fixed field, cut to fit.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    const size_t length = std::min(std::strlen(text), N - 1);
    std::memmove(field, text, length);
    field[length] = '\0';
}

void SetEntry(HiScoreEntry& e, const char* name, const char* score) {
    CopyField(e.name, name);
    CopyField(e.score, score);
}

void PrintTopTen() {
    std::printf("TopTen (%dx%d-%d)\n", xDim, yDim, nMines);
    for (int i = 0; i < 10; ++i) std::printf("%2d.: %16s [%s steps]\n", i + 1, HiScore[i].name, HiScore[i].score);
    std::printf("\n");
}

}  // namespace

// Writes at most 255 characters of text and a line feed.
void mine_fputs(const char* text) {
    for (int i = 0; i < 255 && text[i] != '\0'; ++i) std::fputc(text[i], fhHiscore);
    std::fputc('\n', fhHiscore);
}

// Reads one line without its line feed and carriage returns into buffer (capacity bytes
// with the NUL); the rest of an over-long line is skipped. Returns false at the end of the
// file when nothing was read.
bool mine_fgets(char* buffer, size_t capacity) {
    size_t n = 0;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(fhHiscore)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (n + 1 < capacity) buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    return any;
}

void TopTenPath(char* dst, size_t size) {
    char number[3][16];
    System_IntToStr(xDim, number[0]);
    System_IntToStr(yDim, number[1]);
    System_IntToStr(nMines, number[2]);
    std::snprintf(dst, size, "datas/topten_%sx%s_%s.txt", number[0], number[1], number[2]);
}

void ScoreText(char* dst, size_t size, uint8_t h, uint8_t m, uint8_t s, uint8_t hundredths, uint32_t steps) {
    std::snprintf(dst, size, "%02d:%02d:%02d:%04d, %05u", h, m, s, hundredths * 10, steps);
}

// A damaged or truncated file still yields ten entries: what is missing reads as the
// default entry, so the table shows and, after a win, stores a repaired file.
bool ReadTopTen(const char* path) {
    for (auto& e : HiScore) SetEntry(e, kDefaultName, kDefaultScore);
    fhHiscore = std::fopen(path, "rb");
    if (!fhHiscore) return false;
    for (auto& e : HiScore) {
        if (!mine_fgets(e.name, sizeof e.name)) {
            SetEntry(e, kDefaultName, kDefaultScore);
            break;
        }
        if (!mine_fgets(e.score, sizeof e.score)) {
            CopyField(e.score, kDefaultScore);
            break;
        }
    }
    std::fclose(fhHiscore);
    fhHiscore = nullptr;
    return true;
}

// Writes the table to a temporary file and renames it over the old one, so the old
// table is never left half-written.
bool WriteTopTen(const char* path) {
    const std::string temporary = std::string(path) + ".tmp";
    fhHiscore = std::fopen(temporary.c_str(), "wb");
    if (!fhHiscore) {
        std::fprintf(stderr, "Quorvex: cannot write %s: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    for (const auto& e : HiScore) {
        mine_fputs(e.name);
        mine_fputs(e.score);
    }
    const bool written = std::fflush(fhHiscore) == 0 && fsync(fileno(fhHiscore)) == 0;
    const bool closed = std::fclose(fhHiscore) == 0;
    fhHiscore = nullptr;
    if (!written || !closed || std::rename(temporary.c_str(), path) != 0) {
        std::fprintf(stderr, "Quorvex: cannot write %s: %s\n", path, std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Places a score: the first entry from rank 1 whose score is not smaller takes the new
// result ahead of it. Returns the index, or -1 when the result is not placed.
int PlaceInTopTen(const char* score) {
    for (int i = 0; i < 10; ++i) {
        if (std::strcmp(HiScore[i].score, score) >= 0) {
            for (int k = 9; k > i; --k) HiScore[k] = HiScore[k - 1];
            SetEntry(HiScore[i], "??????", score);
            return i;
        }
    }
    return -1;
}

namespace {

void ReadName(char* name) {
    name[0] = '\0';
    char buffer[17] = {};
    if (std::scanf("%16[0-9a-zA-Z ]s", buffer) == 1) std::memcpy(name, buffer, sizeof buffer);
}

void CreateDefaultTopTen(const char* path) {
    for (auto& e : HiScore) SetEntry(e, kDefaultName, kDefaultScore);
    WriteTopTen(path);
}

}  // namespace

void Destroy() {
    Timer_Destroy();
    StopMusic();
    std::printf("\nThank you for the playing. See U next time!\n\n");
    TopTenPath(fnHiscore, sizeof fnHiscore);
    if (mb != PHASE_WON) {
        if (System_FileExists(fnHiscore) && ReadTopTen(fnHiscore)) PrintTopTen();
    } else {
        std::printf("WoW! You may be managed to climb up to the hiscore table...\n");
        if (!System_FileExists(fnHiscore)) CreateDefaultTopTen(fnHiscore);
        ReadTopTen(fnHiscore);
        ScoreText(tmpStr, sizeof tmpStr, timeH, timeM, timeS, timeMS, step);
        const int place = PlaceInTopTen(tmpStr);
        PrintTopTen();
        if (place >= 0) {
            HiScore[place].name[0] = '\0';
            std::printf("What is your name? ");
            std::fflush(stdout);
            ReadName(HiScore[place].name);
            std::printf("\nHave a good day dear %s!\n\n", HiScore[place].name);
            WriteTopTen(fnHiscore);
        } else {
            std::printf("It does not seem like that, sorry.\n\n");
        }
    }
    UnloadMusic();
    Extra_DestroyHeap(0);
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            for (int face = 0; face < CUBE_FACES; ++face) GLFEW_DestroyVertex(&OGLvertex[x][y][face]);
        }
    }
}
