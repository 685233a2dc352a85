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
// with the NUL); the rest of an over-long line is skipped. *intact is cleared when the line
// did not fit or held a NUL byte. Returns false at the end of the file when nothing was read.
bool mine_fgets(char* buffer, size_t capacity, bool* intact) {
    size_t n = 0;
    int c = 0;
    bool any = false;
    *intact = true;
    while ((c = std::fgetc(fhHiscore)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (c == '\0' || n + 1 >= capacity)
            *intact = false;
        else
            buffer[n++] = static_cast<char>(c);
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

namespace {

// Digits from *p, at least min and at most max of them; advances p.
bool Digits(const char*& p, int min, int max) {
    int n = 0;
    while (n < max && *p >= '0' && *p <= '9') {
        ++p;
        ++n;
    }
    return n >= min && !(*p >= '0' && *p <= '9');
}

bool Literal(const char*& p, const char* text) {
    const size_t length = std::strlen(text);
    if (std::strncmp(p, text, length) != 0) return false;
    p += length;
    return true;
}

// The score text as the game writes it: hh:mm:ss:mmmm, sssss (hours past 99 and step counts
// past 99999 take more digits).
bool IsScoreText(const char* text) {
    const char* p = text;
    return Digits(p, 2, 3) && Literal(p, ":") && Digits(p, 2, 2) && Literal(p, ":") && Digits(p, 2, 2) &&
           Literal(p, ":") && Digits(p, 4, 4) && Literal(p, ", ") && Digits(p, 5, 10) && *p == '\0';
}

// A name the console may show: UTF-8 without control characters (C0, DEL and C1), which a
// terminal would act on.
bool IsPrintableName(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        uint32_t code = *p;
        int follow = 0;
        if (code >= 0xf0 && code <= 0xf4) {
            code &= 0x07;
            follow = 3;
        } else if (code >= 0xe0 && code <= 0xef) {
            code &= 0x0f;
            follow = 2;
        } else if (code >= 0xc2 && code <= 0xdf) {
            code &= 0x1f;
            follow = 1;
        } else if (code >= 0x80) {
            return false;
        }
        ++p;
        for (int i = 0; i < follow; ++i, ++p) {
            if ((*p & 0xc0) != 0x80) return false;
            code = (code << 6) | (*p & 0x3f);
        }
        const uint32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[follow] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        if (code < 0x20 || (code >= 0x7f && code < 0xa0)) return false;
    }
    return true;
}

}  // namespace

// Every entry of the file that is not one the game could have written (a line too long for
// its field, a name with control characters, a score line not in the score format) reads as
// the default entry, as does whatever a truncated file lacks. The entries are then put in
// score order, so defaults never rank above real results.
bool ReadTopTen(const char* path) {
    for (auto& e : HiScore) SetEntry(e, kDefaultName, kDefaultScore);
    fhHiscore = std::fopen(path, "rb");
    if (!fhHiscore) return false;
    for (auto& e : HiScore) {
        bool nameIntact = true, scoreIntact = true;
        if (!mine_fgets(e.name, sizeof e.name, &nameIntact)) {
            SetEntry(e, kDefaultName, kDefaultScore);
            break;
        }
        const bool haveScore = mine_fgets(e.score, sizeof e.score, &scoreIntact);
        if (!haveScore || !nameIntact || !scoreIntact || !IsPrintableName(e.name) || !IsScoreText(e.score))
            SetEntry(e, kDefaultName, kDefaultScore);
        if (!haveScore) break;
    }
    std::fclose(fhHiscore);
    fhHiscore = nullptr;
    std::stable_sort(std::begin(HiScore), std::end(HiScore),
                     [](const HiScoreEntry& a, const HiScoreEntry& b) { return std::strcmp(a.score, b.score) < 0; });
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
        // A new table starts from the default entries and is written once, at the end, so a
        // failing write is reported once.
        const bool isNew = !System_FileExists(fnHiscore);
        if (isNew)
            for (auto& e : HiScore) SetEntry(e, kDefaultName, kDefaultScore);
        else
            ReadTopTen(fnHiscore);
        // The table counts the clicks made; step numbers the next one.
        ScoreText(tmpStr, sizeof tmpStr, timeH, timeM, timeS, timeMS, step - 1);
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
            if (isNew) WriteTopTen(fnHiscore);
        }
    }
    UnloadMusic();
    Extra_DestroyHeap(0);
    for (int y = 0; y < yDim; ++y) {
        for (int x = 0; x < xDim; ++x) {
            for (int face = 0; face < CUBE_FACES; ++face) GLFEW_DestroyVertex(&OGLvertex[x][y][face]);
        }
    }
    DestroyOverlay();
}
