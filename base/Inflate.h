// Deflate decompression (RFC 1951) and the zlib wrapper around it (RFC 1950), shared by the
// decoders whose formats carry deflate data (PNG, TIFF).
//
// The whole output buffer is the caller's: the inflater decodes straight into it, never writes
// past its end and refers back only to what it has written there (no preset dictionary). Bytes
// past `Written` may hold scratch from wide match copies: a caller that keeps the rest of the
// buffer clears it itself. The input is one complete span; running out of it is reported, not
// waited for.
//
// Refused as Corrupt, as zlib refuses them: block type 3, stored-length mismatches, literal/length
// symbols 286 and 287, distance symbols 30 and 31, distances reaching before the output's start,
// a code-length repeat (code 16) with no previous length, repeats running past the code count,
// more than 286 literal/length or 30 distance codes, over-subscribed codes, incomplete codes
// (except a lone code of one bit, or no distance codes at all, which RFC 1951 allows) and a
// literal/length code without an end-of-block symbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace valtorinque {

enum class InflateStatus {
    Done,        // the final block ended (and, for zlib, the Adler-32 check value matched)
    OutputFull,  // the stream wanted to write more than the output holds; Written == out.size()
    Truncated,   // the input ended before the stream did
    Corrupt,     // the stream breaks the format (or, for zlib, its header or check value is wrong)
};

struct InflateResult {
    InflateStatus Status = InflateStatus::Corrupt;
    size_t Written = 0;   // bytes written to the output
    size_t Consumed = 0;  // input bytes used, up to the end of the stream when Done
};

// A zlib stream: two header bytes (method 8, window up to 32K, no preset dictionary, header check),
// deflate data and the big-endian Adler-32 of the output, which is checked.
InflateResult Inflate_Zlib(std::span<const uint8_t> in, std::span<uint8_t> out);

// Raw deflate data.
InflateResult Inflate_Raw(std::span<const uint8_t> in, std::span<uint8_t> out);

// Adler-32 of data, continuing from `adler` (1 to start).
uint32_t Inflate_Adler32(std::span<const uint8_t> data, uint32_t adler = 1);

const char* Inflate_StatusName(InflateStatus status);

}  // namespace valtorinque
