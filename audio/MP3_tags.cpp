// MP3 tags: ID3v2 text frames at the start of the file, the ID3v1 block at its end, and the
// display tables that describe a frame header.
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "audio/MP3.h"
#include "audio/MP3_header.h"
#include "base/ByteReader.h"

// Display strings indexed directly by the MP3FrameHeader fields, e.g. MP3_Layer[Layer], where
// Layer 1 reads "Layer III". Each inner size fits the longest string plus its NUL.
const char MP3_Version[4][17] = {"MPEG Version 2.5", "reserved", "MPEG Version 2", "MPEG Version 1"};
const char MP3_Layer[4][10] = {"reserved", "Layer III", "Layer II", "Layer I"};
const char MP3_Protected[2][17] = {"Not protected", "Protected by CRC"};
// The values are row 0 of MP3_BitRateTable in kbit/s, indexed by BitRateIndex, with "bad" at index
// 15.
const char MP3_BitRateStr[16][5] = {"free", "32",  "40",  "48",  "56",  "64",  "80",  "96",
                                    "112",  "128", "160", "192", "224", "256", "320", "bad"};
// The values are the MPEG-1 rates only, indexed by SampleRateIndex before any halving or
// quartering.
const char MP3_SampleRateStr[4][9] = {"44100", "48000", "32000", "reserved"};
const char MP3_Padding[2][11] = {"Not padded", "Padded"};
const char MP3_Private[2][12] = {"Not private", "Private"};
const char MP3_Channels[4][15] = {"Stereo", "Joint stereo", "Dual channel", "Single channel"};
// Indexed by ModeExtension: the first word follows bit 0 of the index and the second word bit 1.
const char MP3_Mode[4][8] = {"off-off", "on-off", "off-on", "on-on"};
const char MP3_Copyrighted[2][16] = {"Not copyrighted", "Copyrighted"};
const char MP3_Original[2][23] = {"Copy of original media", "Original media"};
const char MP3_Emphasis[4][10] = {"none", "50/15 ms", "reserved", "CCIT J.17"};

// Indexes 0 to 125 are genre numbers. The final "unknown" entry at 126 is where MP3_ReadId3v1
// clamps every larger genre byte.
const char MP3_Genre[127][24] = {"Blues",
                                 "Classic Rock",
                                 "Country",
                                 "Dance",
                                 "Disco",
                                 "Funk",
                                 "Grunge",
                                 "Hip-Hop",
                                 "Jazz",
                                 "Metal",
                                 "New Age",
                                 "Oldies",
                                 "Other",
                                 "Pop",
                                 "R&B",
                                 "Rap",
                                 "Reggae",
                                 "Rock",
                                 "Techno",
                                 "Industrial",
                                 "Alternative",
                                 "Ska",
                                 "Death Metal",
                                 "Pranks",
                                 "Soundtrack",
                                 "Euro-Techno",
                                 "Ambient",
                                 "Trip-Hop",
                                 "Vocal",
                                 "Jazz+Funk",
                                 "Fusion",
                                 "Trance",
                                 "Classical",
                                 "Instrumental",
                                 "Acid",
                                 "House",
                                 "Game",
                                 "Sound Clip",
                                 "Gospel",
                                 "Noise",
                                 "AlternRock",
                                 "Bass",
                                 "Soul",
                                 "Punk",
                                 "Space",
                                 "Meditative",
                                 "Instrumental Pop",
                                 "Instrumental Rock",
                                 "Ethnic",
                                 "Gothic",
                                 "Darkwave",
                                 "Techno-Industrial",
                                 "Electronic",
                                 "Pop-Folk",
                                 "Eurodance",
                                 "Dream",
                                 "Southern Rock",
                                 "Comedy",
                                 "Cult",
                                 "Gangsta",
                                 "Top 40",
                                 "Christian Rap",
                                 "Pop/Funk",
                                 "Jungle",
                                 "Native American",
                                 "Cabaret",
                                 "New Wave",
                                 "Psychadelic",
                                 "Rave",
                                 "Showtunes",
                                 "Trailer",
                                 "Lo-Fi",
                                 "Tribal",
                                 "Acid Punk",
                                 "Acid Jazz",
                                 "Polka",
                                 "Retro",
                                 "Musical",
                                 "Rock & Roll",
                                 "Hard Rock",
                                 "Folk",
                                 "Folk-Rock",
                                 "National Folk",
                                 "Swing",
                                 "Fast Fusion",
                                 "Bebob",
                                 "Latin",
                                 "Revival",
                                 "Celtic",
                                 "Bluegrass",
                                 "Avantgarde",
                                 "Gothic Rock",
                                 "Progressive Rock",
                                 "Psychedelic Rock",
                                 "Symphonic Rock",
                                 "Slow Rock",
                                 "Big Band",
                                 "Chorus",
                                 "Easy Listening",
                                 "Acoustic",
                                 "Humour",
                                 "Speech",
                                 "Chanson",
                                 "Opera",
                                 "Chamber Music",
                                 "Sonata",
                                 "Symphony",
                                 "Booty Brass",
                                 "Primus",
                                 "Porn Groove",
                                 "Satire",
                                 "Slow Jam",
                                 "Club",
                                 "Tango",
                                 "Samba",
                                 "Folklore",
                                 "Ballad",
                                 "Poweer Ballad",
                                 "Rhytmic Soul",
                                 "Freestyle",
                                 "Duet",
                                 "Punk Rock",
                                 "Drum Solo",
                                 "A Capela",
                                 "Euro-House",
                                 "Dance Hall",
                                 "unknown"};

namespace {

// Appends one character (a code point) to a Latin-1 text, '?' when it has no Latin-1 form.
struct Latin1Writer {
    char* out;
    size_t capacity;  // including the NUL
    size_t length = 0;
    void Put(uint32_t cp) {
        // Room is kept for the character and the NUL, so capacity 4 holds three characters. Once
        // the text is full, later characters are dropped silently, and capacity 0 writes nothing.
        if (length + 1 >= capacity) return;
        out[length++] = static_cast<char>(cp <= 0xFF ? cp : '?');
        out[length] = 0;
    }
};

// Decodes one string of an ID3v2 text field (encoding byte already taken) into Latin-1 and
// returns the number of bytes consumed, including its terminator when there is one.
size_t DecodeId3Text(std::span<const uint8_t> data, uint8_t encoding, char* out, size_t capacity) {
    // Setting out to an empty string first makes an empty or immediately terminated input yield
    // "".
    Latin1Writer w{out, capacity};
    if (capacity > 0) out[0] = 0;
    size_t i = 0;
    // Encoding 1 is UTF-16 with an optional byte-order mark and 2 is UTF-16BE. Encoding 0 and any
    // unknown value fall through to the Latin-1 loop at the end.
    if (encoding == 1 || encoding == 2) {
        bool big = (encoding == 2);
        // Without a byte-order mark, encoding 1 stays little-endian because big starts false for
        // it.
        if (encoding == 1 && data.size() >= 2) {
            if (data[0] == 0xFF && data[1] == 0xFE) {
                big = false;
                i = 2;
            } else if (data[0] == 0xFE && data[1] == 0xFF) {
                big = true;
                i = 2;
            }
        }
        // A trailing odd byte is never decoded, and the whole span counts as consumed.
        while (i + 1 < data.size()) {
            uint32_t u = big ? (data[i] << 8 | data[i + 1]) : (data[i + 1] << 8 | data[i]);
            i += 2;
            // The count includes the two-byte terminator. Example: FF FE 41 00 00 00 yields "A"
            // and returns 6.
            if (u == 0) return i;
            // The following two bytes are skipped unchecked as the low surrogate, and one '?'
            // stands for the pair. A high surrogate in the last two bytes reaches Put directly and
            // becomes '?'.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < data.size()) {
                i += 2;  // a surrogate pair is outside Latin-1 anyway
                w.Put('?');
                continue;
            }
            w.Put(u);
        }
        return data.size();
    }
    if (encoding == 3) {  // UTF-8
        while (i < data.size()) {
            uint8_t c = data[i];
            if (c == 0) return i + 1;
            uint32_t cp = c;
            size_t extra = 0;
            // The lead byte supplies the top bits and the count of continuation bytes. A stray
            // continuation byte (0x80 to 0xBF) becomes '?'.
            if (c >= 0xF0) {
                cp = c & 0x07;
                extra = 3;
            } else if (c >= 0xE0) {
                cp = c & 0x0F;
                extra = 2;
            } else if (c >= 0xC0) {
                cp = c & 0x1F;
                extra = 1;
            } else if (c >= 0x80) {
                cp = '?';
            }
            ++i;
            // Stops at the first byte that is not a continuation, which is then decoded as its own
            // character. Example: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
            for (size_t k = 0; k < extra && i < data.size() && (data[i] & 0xC0) == 0x80; ++k, ++i)
                cp = cp << 6 | (data[i] & 0x3F);
            w.Put(cp);
        }
        return data.size();
    }
    // Latin-1 bytes are stored as they are, up to the first NUL.
    while (i < data.size()) {  // Latin-1
        if (data[i] == 0) return i + 1;
        w.Put(data[i++]);
    }
    return data.size();
}

template <size_t N>
void StoreText(char (&field)[N], std::span<const uint8_t> body) {
    // body[0] is the encoding byte. An empty body leaves the field's previous text, so a later
    // empty frame cannot clear an earlier one.
    if (body.empty()) return;
    DecodeId3Text(body.subspan(1), body[0], field, N);
}

// COMM: encoding, 3 language letters, a short description, then the comment itself. The
// ordinary comment is the one whose description is empty; it wins over described ones
// (players store things like volume normalisation data in described comments).
void StoreComment(MP3HeaderRecord* h, std::span<const uint8_t> body, bool& haveOrdinary) {
    // Three language bytes follow the encoding byte. Once an ordinary comment is stored, every
    // later COMM frame is ignored.
    if (body.size() < 4 || haveOrdinary) return;
    uint8_t encoding = body[0];
    std::span<const uint8_t> rest = body.subspan(4);
    char description[64];
    // The description is cut to 63 characters, but used still counts all of its bytes, so the
    // comment is located correctly.
    size_t used = DecodeId3Text(rest, encoding, description, sizeof description);
    bool ordinary = description[0] == 0;
    // A described comment is stored only while Comment is empty, so the first one stays until an
    // ordinary one replaces it.
    if (!ordinary && h->Comment[0] != 0) return;  // keep the first described one until an ordinary one
    DecodeId3Text(rest.subspan(std::min(used, rest.size())), encoding, h->Comment, sizeof h->Comment);
    haveOrdinary = ordinary;
}

// Removes the unsynchronisation of an ID3v2 tag (every 0xFF 0x00 stands for 0xFF).
void Resynchronise(std::vector<uint8_t>& tag) {
    // Compacts in place: o never passes i, so no byte is overwritten before it is read. Example:
    // FF 00 00 becomes FF 00, because only the zero right after 0xFF is dropped.
    size_t o = 0;
    for (size_t i = 0; i < tag.size(); ++i) {
        tag[o++] = tag[i];
        if (tag[i] == 0xFF && i + 1 < tag.size() && tag[i + 1] == 0) ++i;
    }
    tag.resize(o);
}

}  // namespace

namespace {

// Holds both the version 2.2 three-letter ids and the four-letter ids. It is tested before a
// frame's body is read, so every other frame is skipped by its size.
bool WantedFrame(std::string_view id) {
    for (const char* w : {"TIT2", "TT2", "TPE1", "TP1", "TALB", "TAL", "TYER", "TDRC", "TYE", "TRCK", "TRK", "TCON",
                          "TCO", "COMM", "COM"})
        if (id == w) return true;
    return false;
}

void StoreFrame(MP3HeaderRecord* h, std::string_view id, int major, uint16_t flags, std::vector<uint8_t>& bytes,
                bool& haveOrdinaryComment) {
    // Compressed or encrypted frames cannot be read as text.
    bool opaque = major == 3 ? (flags & 0x00C0) != 0 : major == 4 ? (flags & 0x000C) != 0 : false;
    if (opaque) return;
    // bytes is shrunk in place, which is why it is passed by reference.
    if (major == 4 && (flags & 0x0002)) Resynchronise(bytes);  // this frame alone is unsynchronised
    std::span<const uint8_t> body(bytes);
    // The 0x0001 flag means a 4-byte data length precedes the text.
    if (major == 4 && (flags & 0x0001) && body.size() >= 4) body = body.subspan(4);  // data length
    if (id == "TIT2" || id == "TT2")
        StoreText(h->Title, body);
    else if (id == "TPE1" || id == "TP1")
        StoreText(h->Artist, body);
    else if (id == "TALB" || id == "TAL")
        StoreText(h->Album, body);
    else if (id == "TYER" || id == "TDRC" || id == "TYE")
        StoreText(h->Year, body);
    else if (id == "TRCK" || id == "TRK")
        StoreText(h->Track, body);
    else if (id == "TCON" || id == "TCO")
        StoreText(h->Genre, body);
    else if (id == "COMM" || id == "COM")
        StoreComment(h, body, haveOrdinaryComment);
}

// The bytes of a tag, either read from the file as needed or (for an unsynchronised tag, whose
// bytes must be restored first) held in memory.
class TagBytes {
public:
    // Called right after the 10-byte header is read, so the file is already positioned at the
    // body. The in-memory copy is capped at 16 MiB, and size_ becomes the resynchronised length,
    // shorter than the size field.
    TagBytes(FILE* file, uint32_t size, bool unsynchronised) : file_(file), size_(size) {
        if (unsynchronised) {
            constexpr uint32_t kLimit = 16 * 1024 * 1024;
            memory_.resize(std::min(size, kLimit));
            memory_.resize(std::fread(memory_.data(), 1, memory_.size(), file));
            Resynchronise(memory_);
            inMemory_ = true;
            size_ = static_cast<uint32_t>(memory_.size());
        }
    }
    uint32_t size() const { return size_; }
    // Reads n bytes at tag offset pos; false when they are not all there.
    bool Read(uint32_t pos, uint8_t* out, uint32_t n) {
        // Testing n against size_ - pos avoids the wrap that pos + n could cause.
        if (pos > size_ || n > size_ - pos) return false;
        if (n == 0) return true;  // an empty frame's buffer may be null
        if (inMemory_) {
            std::memcpy(out, memory_.data() + pos, n);
            return true;
        }
        // Tag offsets count from the body, so the file offset adds the 10-byte header.
        return std::fseek(file_, static_cast<long>(10 + pos), SEEK_SET) == 0 && std::fread(out, 1, n, file_) == n;
    }

private:
    FILE* file_;
    uint32_t size_;
    bool inMemory_ = false;
    std::vector<uint8_t> memory_;
};

}  // namespace

// Reads a leading ID3v2 tag; returns the file offset where the audio data begins. Frames are
// visited one by one, so that large pictures are skipped rather than read.
uint32_t MP3_ReadId3v2(FILE* file, MP3HeaderRecord* h) {
    uint8_t head[10];
    // A return of 0 means the audio starts at the beginning of the file.
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, 10, file) != 10) return 0;
    const MP3Id3v2Header id3 = MP3_ParseId3v2Header(head);
    if (!id3.Valid) return 0;
    h->Id3Version = static_cast<uint16_t>(id3.Major << 8 | id3.Revision);
    h->Id3Flags = id3.Flags;
    h->Id3Size = id3.BodySize;
    const uint32_t dataBegin = id3.TagSize;
    int major = id3.Major;
    // A tag of another major version is still skipped whole but not parsed.
    if (major < 2 || major > 4) return dataBegin;

    // Below version 2.4 the header's 0x80 flag covers the whole tag. In version 2.4, StoreFrame
    // undoes it frame by frame through flag 0x0002.
    TagBytes tag(file, h->Id3Size, major < 4 && (h->Id3Flags & 0x80));
    uint32_t pos = 0;
    uint8_t ext[4];
    if (major >= 3 && (h->Id3Flags & 0x40) && tag.Read(0, ext, 4)) {  // extended header
        const uint32_t field = valtorinque::ByteReader(ext).U32BE();
        // In version 2.4 the synchsafe size includes its own four bytes. In version 2.3 it
        // excludes them, so a size of 6 puts the first frame at 10.
        pos = major == 4 ? MP3_Synchsafe(field) : field + 4;
    }
    // A version 2.2 frame header is a 3-byte id and a 3-byte size. Later versions use a 4-byte id,
    // a 4-byte size and 2 flag bytes.
    const uint32_t idLen = major == 2 ? 3 : 4;
    const uint32_t headLen = major == 2 ? 6 : 10;
    constexpr uint32_t kTextLimit = 64 * 1024;  // longer text than this is cut anyway
    bool haveOrdinaryComment = false;
    std::vector<uint8_t> body;
    uint8_t f[10];
    while (tag.Read(pos, f, headLen)) {
        // Frame ids use only capitals and digits, so a zero padding byte or any byte outside '0'
        // to 'Z' ends the loop.
        if (f[0] < '0' || f[0] > 'Z') break;  // padding: the frames have ended
        valtorinque::ByteReader fields(std::span<const uint8_t>(f, headLen));
        fields.Skip(idLen);
        uint32_t size = major == 2 ? fields.U24BE() : major == 4 ? MP3_Synchsafe(fields.U32BE()) : fields.U32BE();
        const uint16_t flags = major == 2 ? 0 : fields.U16BE();
        pos += headLen;
        // The successful Read guarantees pos <= tag.size() here, so the subtraction cannot wrap. A
        // frame claiming more bytes is cut at the tag's end.
        size = std::min(size, tag.size() - pos);
        std::string_view id(reinterpret_cast<const char*>(f), idLen);
        if (WantedFrame(id)) {
            // Only the first 64 KiB are read, while pos still advances by the full size below.
            body.resize(std::min(size, kTextLimit));
            if (!tag.Read(pos, body.data(), static_cast<uint32_t>(body.size()))) break;
            StoreFrame(h, id, major, flags, body, haveOrdinaryComment);
        }
        // Even a zero size advances pos, because headLen was added above, so the loop always
        // progresses.
        pos += size;
    }
    return dataBegin;
}

namespace {
template <size_t N>
void CopyId3v1Field(char (&field)[N], const uint8_t* src, size_t n) {
    static_assert(N >= 1);
    // At most N - 1 bytes are copied, leaving room for the NUL.
    n = std::min(n, N - 1);
    // Embedded NUL padding is copied too, so strlen stops at the first one before trailing spaces
    // are trimmed.
    std::memcpy(field, src, n);
    field[n] = 0;
    // Fields are padded with NULs or spaces.
    for (size_t i = std::strlen(field); i > 0 && field[i - 1] == ' '; --i) field[i - 1] = 0;
}
}  // namespace

// Reads the ID3v1 block of the last 128 bytes; returns true when there is one.
bool MP3_ReadId3v1(FILE* file, uint32_t fileSize, MP3HeaderRecord* h) {
    // Fields are cleared first so that a false return leaves them empty, with Genre1 255 meaning
    // no genre.
    h->Title1[0] = h->Artist1[0] = h->Album1[0] = h->Year1[0] = h->Comment1[0] = 0;
    h->Track1 = 0;
    h->Genre1 = 255;
    uint8_t b[128];
    if (fileSize < 128 || std::fseek(file, static_cast<long>(fileSize) - 128, SEEK_SET) != 0 ||
        std::fread(b, 1, 128, file) != 128 || std::memcmp(b, "TAG", 3) != 0)
        return false;
    CopyId3v1Field(h->Title1, b + 3, 30);
    CopyId3v1Field(h->Artist1, b + 33, 30);
    CopyId3v1Field(h->Album1, b + 63, 30);
    CopyId3v1Field(h->Year1, b + 93, 4);
    // Offsets are title 3, artist 33, album 63, year 93, comment 97 (30 bytes) and genre 127. A
    // zero at byte 125 followed by a non-zero byte 126 shortens the comment to 28 bytes.
    if (b[97 + 28] == 0 && b[97 + 29] != 0) {  // ID3v1.1: a track number in the comment's last byte
        CopyId3v1Field(h->Comment1, b + 97, 28);
        h->Track1 = b[97 + 29];
    } else {
        CopyId3v1Field(h->Comment1, b + 97, 30);
    }
    // Any genre byte above 126 maps to the "unknown" entry, e.g. 255 becomes 126.
    h->Genre1 = std::min<uint8_t>(b[127], 126);
    return true;
}
