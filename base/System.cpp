// System services that need no window: numbers and strings, byte assembly, random numbers,
// files and time, and the constant tables the decoders share.
#include "base/System.h"

#include <dirent.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// System_RND and System_RND2 are the two 16-bit state words of System_RaNDom. They stay zero until
// System_RaNDomize seeds them.
uint16_t System_RND = 0, System_RND2 = 0;

// Pow10 covers the seven digit places System_ReadNumber reads at most. Pow16 covers the four
// places System_ReadHexNumber reads at most.
const uint32_t Pow10[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};
const uint16_t Pow16[4] = {1, 16, 256, 4096};
const char HexTable[17] = "0123456789ABCDEF";
const uint16_t Pow2[16] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

int32_t System_min(int32_t a, int32_t b) { return a < b ? a : b; }

int32_t System_Clamp(int32_t v, int32_t lo, int32_t hi) {
    if (v > hi) return hi;
    if (v < lo) return lo;
    return v;
}

// Only the low byte of each argument counts: lo 0x134 and hi 0x02 give 0x0234, which is 564.
uint16_t System_MakeUWord(uint32_t lo, uint32_t hi) { return static_cast<uint16_t>((hi & 255u) * 256u + (lo & 255u)); }

// The unsigned word is read back as signed 16-bit, so lo 0xFF and hi 0xFF give -1.
int32_t System_MakeWord(uint32_t lo, uint32_t hi) { return static_cast<int16_t>(System_MakeUWord(lo, hi)); }

uint32_t System_MakeUDWord(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
    return (b0 & 255u) | (b1 & 255u) << 8 | (b2 & 255u) << 16 | (b3 & 255u) << 24;
}

// The count is 16-bit: it stops at 65535 rather than wrapping around and scanning forever.
uint16_t System_StrLen(const char* s) {
    uint16_t n = 0;
    while (n < 65535 && s[n] != '\0') ++n;
    return n;
}

void System_StrCpy(char* dst, const char* src) {
    while ((*dst++ = *src++) != '\0') {}
}

void System_StrCat(char* dst, const char* src) {
    while (*dst != '\0') ++dst;
    System_StrCpy(dst, src);
}

void System_IntToStr(uint32_t value, char* dst) {
    // Digits are collected least significant first and copied out in reverse. Ten places hold the
    // largest uint32_t value, 4294967295.
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *dst++ = digits[--n];
    *dst = '\0';
}

char* System_itoa(int32_t value, char* dst, int) {
    std::sprintf(dst, "%d", value);
    return dst;
}

uint32_t System_StrToInt(const char* s) {
    // Indexes are 8-bit: only the first 255 characters count, so a longer text cannot make
    // the index wrap around and scan forever.
    int first = 0;
    while (first < 255 && (s[first] == ' ' || s[first] == '0')) ++first;
    int end = first;
    while (end < 255 && s[end] != '\0') ++end;
    uint32_t value = 0;
    double scale = 1.0;
    // Leading spaces and zeros are skipped first, then digits are added from the right with a
    // growing scale. For " 042", first is 2 and end is 4, so the sum is 2 plus 4 times 10, giving
    // 42. For "000" the loop never runs and the result is 0.
    for (int i = end - 1; i >= first; --i) {
        const double sum = static_cast<double>(value) + (static_cast<unsigned char>(s[i]) - '0') * scale;
        // Truncation to 32 bits is part of the contract; go through a wide integer so that
        // out-of-range sums wrap instead of being undefined.
        value = static_cast<uint32_t>(static_cast<int64_t>(sum));
        scale *= 10.0;
    }
    return value;
}

uint32_t System_ReadNumber(const char* buf, uint32_t* pos) {
    int digits[7];
    int count = 0;
    uint32_t p = *pos;
    bool atEnd = false;
    // The read stops at a space, LF, CR or end of text. A separator is stepped over, so "12 5"
    // from position 0 gives 12 and leaves pos at 3.
    while (count < 7) {
        const char c = buf[p + count];
        // The end of the text also ends a field; it is not stepped over, so reading stays inside.
        if (c == '\0') {
            atEnd = true;
            break;
        }
        if (c == ' ' || c == 10 || c == 13) break;
        digits[count] = c - '0';
        ++count;
    }
    *pos = p + count + (atEnd ? 0 : 1);
    int32_t value = 0;
    // Digits are weighted from the right: for "12", digits[1] times 1 plus digits[0] times 10.
    for (int i = 0; i < count; ++i) value += digits[count - 1 - i] * static_cast<int32_t>(Pow10[i]);
    return static_cast<uint32_t>(value);
}

uint16_t System_ReadHexNumber(const char* buf, uint32_t* pos, uint8_t n) {
    // n is capped at 4 so the result fits 16 bits. Lowercase is mapped to uppercase, so "1aF" with
    // n 3 gives 1*256 + 10*16 + 15 = 431.
    if (n > 4) n = 4;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        char c = buf[*pos + i];
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        for (int d = 0; d < 16; ++d) {
            if (HexTable[d] == c) {
                value += static_cast<uint32_t>(d) * Pow16[n - 1 - i];
                break;
            }
        }
    }
    *pos += n;
    return static_cast<uint16_t>(value);
}

void System_StrSkipSpace(const char* buf, uint32_t* pos) {
    while (buf[*pos] == ' ') ++*pos;
}

// A text character also matches its pattern character shifted by caseOffset; 'A' plus 32 is 'a'.
// On a match pos moves to the match start and 1 is returned; otherwise pos is unchanged and 0 is
// returned. An empty pattern matches at once unless the text at pos is already at its end.
int System_StrSearch(const char* text, const char* pattern, uint32_t* pos, int8_t caseOffset) {
    const uint16_t length = System_StrLen(pattern);
    for (uint32_t start = *pos; text[start] != '\0'; ++start) {
        uint16_t k = 0;
        while (k < length) {
            const char t = text[start + k];
            const char p = pattern[k];
            if (t == '\0' || (t != p && t != static_cast<char>(p + caseOffset))) break;
            ++k;
        }
        if (k == length) {
            *pos = start;
            return 1;
        }
    }
    return 0;
}

void System_RaNDomize() {
    // The seed is the current second, so two calls within the same second give the same state.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int r1 = std::rand(), r2 = std::rand(), r3 = std::rand(), r4 = std::rand();
    System_RND = static_cast<uint16_t>(r1 % 32767 + r2 % 32767);
    System_RND2 = static_cast<uint16_t>(r3 % 32767 + r4 % 32767);
}

// Each call swaps bytes between the two state words, rotates them one bit in opposite directions
// and adds constants. It returns the new System_RND2 modulo n. An n of zero returns 0 but still
// advances the state.
uint16_t System_RaNDom(uint16_t n) {
    const uint16_t a = System_RND2;
    const uint16_t b = System_RND;
    uint16_t t = static_cast<uint16_t>((a & 0xFF) << 8 | b >> 8);
    uint16_t u = static_cast<uint16_t>((a & 0xFF00) | (b & 0xFF));
    t = static_cast<uint16_t>(t >> 1 | t << 15);
    u = static_cast<uint16_t>(u << 1 | u >> 15);
    System_RND = static_cast<uint16_t>(u + b + 0x1276);
    System_RND2 = static_cast<uint16_t>(t + a + 0x5643);
    return n ? static_cast<uint16_t>(System_RND2 % n) : 0;
}

int System_FileExists(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

int System_DirectoryExists(const char* path) {
    DIR* d = opendir(path);
    if (!d) return 0;
    closedir(d);
    return 1;
}

uint32_t System_LoadTextFile(const char* path, char* buf, uint32_t capacity) {
    if (capacity == 0) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // The file size is taken modulo 65536, so a 70000-byte file yields only 4464 bytes. The read
    // is then capped at capacity minus 1 to leave room for the closing zero byte.
    uint32_t want = size > 0 ? static_cast<uint32_t>(size) % 65536u : 0;
    if (want > capacity - 1) want = capacity - 1;
    const size_t got = std::fread(buf, 1, want, f);
    std::fclose(f);
    buf[got] = '\0';
    return static_cast<uint32_t>(got);
}

// The delay is taken modulo 65536 microseconds.
void System_Sleep(uint32_t us) { usleep(us % 65536u); }

// SIGALRM goes to handler, and a real-time timer fires first after ms and then every ms. For
// example, 1500 gives 1 second and 500000 microseconds. Returns setitimer's result, 0 on success.
int System_SetTimer(void (*handler)(int), uint32_t ms) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    struct itimerval interval = {};
    interval.it_value.tv_sec = ms / 1000;
    interval.it_value.tv_usec = (ms * 1000) % 1000000;
    interval.it_interval = interval.it_value;
    return setitimer(ITIMER_REAL, &interval, nullptr);
}
