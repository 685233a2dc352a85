// vtq picture commands: info, decode, convert and show, all through the picture module.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "framework/valtorinque.h"
#include "framework/valtorinque_glfew.h"
#include "graphics/graphics.h"
#include "picture/GIF.h"
#include "picture/picture.h"
#include "vtq.h"

namespace {

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char a = text[text.size() - n + i];
        if (std::tolower(static_cast<unsigned char>(a)) != suffix[i]) return false;
    }
    return true;
}

int Fail(const char* file, const char* what) {
    std::fprintf(stderr, "vtq: %s: %s\n", file, what);
    return 1;
}

// Owns a loaded picture for the length of a command. Animations are composed frame by frame as
// viewers show them (the index is the GIF compose mode; other formats detected by content ignore it).
struct LoadedPicture {
    Picture picture;
    explicit LoadedPicture(const char* path) : picture(Picture_Load(path, GIF_COMPOSE_COALESCE, 0)) {}
    ~LoadedPicture() { Picture_UnLoad(picture); }
    LoadedPicture(const LoadedPicture&) = delete;
    LoadedPicture& operator=(const LoadedPicture&) = delete;
};

std::string FormatName(const Picture& p) {
    if (p.Format == PICTURE_HAM) return p.Bits == 6 ? "HAM6" : p.Bits == 8 ? "HAM8" : "HAM";
    return Picture_FormatName(p.Format);
}

// The message and status for a recognised picture that yields no pixels.
int CannotDecode(const LoadedPicture& loaded, const char* path) {
    return Fail(path, (FormatName(loaded.picture) + " picture could not be decoded").c_str());
}

int Info(const char* path) {
    LoadedPicture loaded(path);
    if (loaded.picture.Data == nullptr) return CannotDecode(loaded, path);
    const Picture& p = loaded.picture;
    std::printf("format: %s\n", FormatName(p).c_str());
    std::printf("width: %u\nheight: %u\nbits: %u\nbuffer_width: %u\nbuffer_height: %u\n", p.Width, p.Height, p.Bits,
                p.BufferWidth, p.BufferHeight);
    if (p.ThumbData != nullptr) std::printf("thumbnail: %ux%u\n", p.ThumbWidth, p.ThumbHeight);
    const PictureDecoder* decoder = Picture_GetDecoder(p.Format);
    if (decoder != nullptr && decoder->Describe != nullptr) decoder->Describe(stdout);
    return 0;
}

// PAM (RGBA) or PPM (RGB) of the visible picture.
bool WriteNetpbm(const Picture& p, const char* out, bool alpha) {
    std::FILE* f = std::fopen(out, "wb");
    if (f == nullptr) return false;
    if (alpha) {
        std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", p.Width,
                     p.Height);
    } else {
        std::fprintf(f, "P6\n%u %u\n255\n", p.Width, p.Height);
    }
    std::string row(size_t(p.Width) * (alpha ? 4 : 3), '\0');
    for (size_t y = 0; y < p.Height; ++y) {
        const uint8_t* src = p.Data + y * size_t(p.BufferWidth) * 4;
        char* dst = row.data();
        for (size_t x = 0; x < p.Width; ++x, src += 4) {
            *dst++ = char(src[0]);
            *dst++ = char(src[1]);
            *dst++ = char(src[2]);
            if (alpha) *dst++ = char(src[3]);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

// Frames of a loaded picture: an animation's composed frames, else the picture as its one frame.
uint32_t FrameCount(const Picture& p) { return p.Format == PICTURE_GIF ? GIF_GetHeader().FrameCount : 1; }
Picture FrameOf(const Picture& p, uint32_t frame) {
    Picture f = p;
    if (p.Format == PICTURE_GIF) f.Data = GIF_HEADER_GetFrameData(uint16_t(frame));
    return f;
}

int Decode(const char* path, const char* out, uint32_t frame, bool thumbnail = false) {
    LoadedPicture loaded(path);
    if (loaded.picture.Data == nullptr) return CannotDecode(loaded, path);
    const std::string name = out;
    const bool pam = EndsWith(name, ".pam");
    if (!pam && !EndsWith(name, ".ppm")) return Fail(out, "a picture decodes to .pam or .ppm");
    if (thumbnail) {
        // The embedded thumbnail (JPEG) written as a picture of its own.
        const Picture& p = loaded.picture;
        if (p.ThumbData == nullptr) return Fail(path, "has no thumbnail");
        Picture t = p;
        t.Width = p.ThumbWidth;
        t.Height = p.ThumbHeight;
        t.BufferWidth = p.ThumbBufferWidth;
        t.BufferHeight = p.ThumbBufferHeight;
        t.Data = p.ThumbData;
        if (!WriteNetpbm(t, out, pam)) return Fail(out, "cannot be written");
        return 0;
    }
    const uint32_t frames = FrameCount(loaded.picture);
    if (frame >= frames) {
        return Fail(
            path,
            ("has no frame " + std::to_string(frame) + " (frames 0 to " + std::to_string(frames - 1) + ")").c_str());
    }
    if (!WriteNetpbm(FrameOf(loaded.picture, frame), out, pam)) return Fail(out, "cannot be written");
    return 0;
}

// The frames of an animation in turn, each for its own delay in hundredths of a second (under 2
// shown as 10, as browsers do), looping as the file says: its looping extension counts the
// repetitions after the first play, 0 meaning forever; without one the animation plays once.
// At the end the last frame stays.
class Animation {
public:
    using Clock = std::chrono::steady_clock;

    explicit Animation(const Picture& p) : picture_(p), frames_(FrameCount(p)) {
        if (p.Format == PICTURE_GIF) {
            const GifHeader h = GIF_GetHeader();
            plays_ = !h.HasLoop ? 1 : h.LoopCount == 0 ? 0 : uint32_t(h.LoopCount) + 1;
        }
        due_ = Clock::now() + Delay(0);
    }
    // True when the next frame is due; Current() is then that frame.
    bool Advance() {
        if (frames_ < 2 || finished_) return false;
        const Clock::time_point now = Clock::now();
        if (now < due_) return false;
        if (index_ + 1 < frames_) {
            ++index_;
        } else if (plays_ != 0 && ++played_ >= plays_) {
            finished_ = true;
            return false;
        } else {
            index_ = 0;
        }
        // Delays add up from when each frame was due, unless the window stalled behind them.
        due_ = std::max(due_, now - Delay(index_)) + Delay(index_);
        return true;
    }
    Picture Current() const { return FrameOf(picture_, index_); }

private:
    std::chrono::milliseconds Delay(uint32_t frame) const {
        const GifFrame* frames = GIF_GetFrames();
        const uint32_t delay = picture_.Format == PICTURE_GIF && frames != nullptr ? frames[frame].Delay : 0;
        return std::chrono::milliseconds(10 * (delay < 2 ? 10 : delay));
    }

    Picture picture_;
    uint32_t frames_;
    uint32_t plays_ = 1;
    uint32_t played_ = 0;
    uint32_t index_ = 0;
    bool finished_ = false;
    Clock::time_point due_;
};

int Convert(int argc, char** argv) {
    if (argc < 4) return Fail(argv[2], "convert needs an output file (.ham6 or .ham8)");
    const char* in = argv[2];
    const char* out = argv[3];
    bool rle = false;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rle") == 0) {
            rle = true;
        } else {
            return Fail(argv[i], "unknown option (only --rle)");
        }
    }
    const std::string name = out;
    const int planes = EndsWith(name, ".ham6") ? 6 : EndsWith(name, ".ham8") ? 8 : 0;
    if (planes == 0) return Fail(out, "output must end in .ham6 or .ham8");
    LoadedPicture loaded(in);
    if (loaded.picture.Data == nullptr) return CannotDecode(loaded, in);
    if (loaded.picture.Width < 8) return Fail(in, "a HAM picture needs at least 8 columns");
    std::remove(out);
    const uint8_t kind = uint8_t(planes == 6 ? (rle ? 3 : 1) : (rle ? 4 : 2));
    Picture_Converter(kind, out, loaded.picture);
    // The converter reports nothing: check that what it wrote reads back as HAM.
    if (Picture_Check(out, 0) != PICTURE_HAM) return Fail(out, "cannot be written");
    if (loaded.picture.Width % 8 != 0) {
        std::fprintf(stderr, "vtq: %s: width %u cut to %u (whole bytes of a bitplane row)\n", in, loaded.picture.Width,
                     loaded.picture.Width / 8 * 8);
    }
    return 0;
}

int Show(const char* path) {
    LoadedPicture loaded(path);
    if (loaded.picture.Data == nullptr) return CannotDecode(loaded, path);
    const Picture& p = loaded.picture;
    // Fit the window to the picture: at most 1024 x 768, small pictures enlarged to at least 256.
    double scale = std::min(1024.0 / p.Width, 768.0 / p.Height);
    if (scale > 1.0) scale = std::max(1.0, std::floor(std::min(scale, 256.0 / std::min(p.Width, p.Height))));
    const uint32_t width = std::max(1u, uint32_t(p.Width * scale));
    const uint32_t height = std::max(1u, uint32_t(p.Height * scale));
    const std::string title = std::string("vtq show ") + path;
    CreateApplication(0, 0, width, height, title.c_str(), nullptr, nullptr, 0, 0, 0, 255);

    // The picture is drawn once through the 2D layer onto a canvas of its own size, over the
    // window's background colour; the presenter stretches the canvas over the window.
    GraphicsCanvas* canvas = Graphics_CreateCanvas(p.Width, p.Height);
    if (canvas == nullptr) {
        DestroyApplication();
        return Fail(path, "too large to show");
    }
    Graphics_SetCanvas(canvas);
    Graphics_Clear(0, 0, 0, 255);
    Picture_Put(0, 0, p);
    Animation animation(p);
    while (!GLFEW_WindowShouldClose()) {
        if (animation.Advance()) {
            Graphics_Clear(0, 0, 0, 255);
            Picture_Put(0, 0, animation.Current());
        }
        Graphics_SwapBuffers();
        if (System_KeyDown() == 256) break;  // Escape
        System_Sleep(10000);
    }
    Graphics_DestroyCanvas(canvas);
    DestroyApplication();
    return 0;
}

// A file that only loosely looks like a picture, cannot be decoded as one, and carries a sound
// signature is left to the sound commands.
bool BetterAsSound(const char* path, uint8_t format) {
    const PictureDecoder* decoder = Picture_GetDecoder(format);
    if (decoder == nullptr || !decoder->LooseSignature || Audio_Check(path) <= AUDIO_RAW) return false;
    LoadedPicture probe(path);
    return probe.picture.Data == nullptr;
}

}  // namespace

int Vtq_PictureCommand(int argc, char** argv) {
    if (argc < 3) return -1;
    const char* command = argv[1];
    const char* path = argv[2];
    // Only files recognised as pictures by their content are ours; the rest may be sound.
    const uint8_t format = Picture_Check(path, 0);
    if (format == PICTURE_NONE) return -1;
    const bool either = std::strcmp(command, "info") == 0 || std::strcmp(command, "decode") == 0;
    if (either && BetterAsSound(path, format)) return -1;
    if (std::strcmp(command, "info") == 0) return Info(path);
    if (std::strcmp(command, "decode") == 0) {
        if (argc < 4) return Fail(path, "decode needs an output file (.pam or .ppm)");
        uint32_t frame = 0;
        bool thumbnail = false;
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--thumbnail") == 0) {
                thumbnail = true;
                continue;
            }
            char* end = nullptr;
            const unsigned long n = i + 1 < argc ? std::strtoul(argv[i + 1], &end, 10) : 0;
            const bool number = end != nullptr && end != argv[i + 1] && *end == '\0' && argv[i + 1][0] != '-';
            if (std::strcmp(argv[i], "--frame") != 0 || !number || n > 65535) {
                return Fail(argv[i], "unknown option (only --frame N or --thumbnail)");
            }
            frame = uint32_t(n);
            ++i;
        }
        return Decode(path, argv[3], frame, thumbnail);
    }
    if (std::strcmp(command, "convert") == 0) return Convert(argc, argv);
    if (std::strcmp(command, "show") == 0) return Show(path);
    return -1;
}
