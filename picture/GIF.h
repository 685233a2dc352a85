// GIF: GIF87a and GIF89a pictures and animations. Every image of the file is decoded (LZW, local
// and global colour tables, interlacing, transparency) and turned into a logical-screen RGBA
// frame, either alone, over the previous frame, or composed as browsers and ImageMagick's
// -coalesce show an animation (disposal methods honoured).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/BitReader.h"

// Images kept from one file: the first 1024, and no more than keep all composed frames within
// GIF_MAX_ANIMATION_PIXELS (each frame is a whole logical screen of RGBA pixels).
constexpr uint16_t GIF_MAX_FRAMES = 1024;
constexpr uint64_t GIF_MAX_ANIMATION_PIXELS = uint64_t(1) << 27;  // 512 MiB of frames

// How GIF_Decoding builds each frame's pixels (Picture_Load's index argument for GIF).
enum GifCompose : uint16_t {
    GIF_COMPOSE_ALONE = 0,     // the image alone: outside it and where transparent, alpha 0
    GIF_COMPOSE_OVER = 1,      // over the previous frame, disposal methods ignored
    GIF_COMPOSE_COALESCE = 2,  // over the previous frame after its disposal, as viewers show it
};

// Disposal methods of the graphic control extension (4 to 7 are undefined and act as 0).
enum GifDisposal : uint8_t {
    GIF_DISPOSE_UNSPECIFIED = 0,
    GIF_DISPOSE_KEEP = 1,
    GIF_DISPOSE_BACKGROUND = 2,  // the image's rectangle becomes transparent
    GIF_DISPOSE_PREVIOUS = 3,    // the rectangle gets back what was there before the image
};                               // (on the first frame: nothing to restore, the frame stays)

struct GifHeader {
    uint16_t Width;        // logical screen width (a 0 of the file is taken from the first image)
    uint16_t Height;       // logical screen height (likewise)
    uint8_t Bits;          // the colour-resolution field minus one (a field of 7 gives 6; 0 gives 0)
    uint8_t Version;       // '7' or '9' (byte 4 of the file)
    uint16_t PaletteSize;  // 2^((packed & 7) + 1)
    uint8_t Sorted;
    uint8_t ColorResolution;  // the same as Bits
    uint8_t HasPalette;
    uint8_t Palette[256][4];  // global colour table: red, green, blue, 255; entries past it black
    uint8_t Background;       // background colour index
    uint8_t AspectRatio;
    uint16_t FrameCount;                  // images kept (see GIF_MAX_FRAMES)
    uint32_t FrameSizes[GIF_MAX_FRAMES];  // bytes of LZW data of each image
    char Comment[128];                    // last comment extension: its bytes from the first size byte, terminated
    uint32_t ImageSize;                   // Width * Height * 4
    uint32_t FirstBlock;                  // file offset of the first block after the global colour table
    uint16_t FileWidth, FileHeight;       // the logical screen as the file declares it
    uint8_t HasLoop;                      // a NETSCAPE2.0 (or ANIMEXTS1.0) looping extension was found
    uint16_t LoopCount;                   // its count of repetitions; 0 means forever
    uint8_t Trailer;                      // the walk ended at the trailer (0: the file ends before it)
    uint32_t ImagesInFile;                // images the walk found, kept or not
};

struct GifFrame {
    uint16_t Left, Top, Width, Height;  // on the logical screen; parts outside it are clipped
    uint16_t PaletteSize;
    uint8_t Sorted;
    uint8_t Interlaced;
    uint8_t HasPalette;
    uint8_t CodeSize;          // LZW minimum code size (1 to 8 decode; others give no pixels)
    uint8_t Palette[256][4];   // local colour table (when HasPalette): red, green, blue, 255
    uint8_t* Data;             // colour indices of the visible part after loading, RGBA after GIF_Decoding
    uint8_t Transparent;       // graphic control: the transparency flag
    uint8_t UserInput;         // graphic control: the user input flag
    uint8_t Disposal;          // graphic control: disposal method (GifDisposal)
    uint16_t Delay;            // graphic control: hundredths of a second
    uint8_t TransparentIndex;  // graphic control: the transparent colour index
    uint8_t HasControl;        // a graphic control extension preceded the image (else opaque)
    uint32_t Drawn;            // pixels, in stored order, that the image's data filled
};

// LZW decoder state. The codes are read least significant bit first from the image's data
// sub-blocks laid end to end.
struct GifDecoderState {
    uint8_t MinCodeSize;
    uint8_t CodeSize;
    uint16_t ClearCode, EndCode, NextCode;
    int32_t PrevCode;  // -1 right after a clear code
    uint8_t FirstChar;
    valtorinque::LsbBitReader Input;
    uint8_t* Output;  // string bytes in stored order
    uint32_t OutputPos;
    uint32_t OutputSize;
};

// One dictionary string: its last byte, the code of the string without it (4096 for none), and
// its first byte and length, so that a string is written straight into place from its end.
struct GifDictionaryEntry {
    uint16_t Prefix;
    uint16_t Length;
    uint8_t Char;
    uint8_t First;
};

extern uint8_t* GIF_File;
extern uint32_t GIF_FileSize;
extern uint32_t GIF_Position;
extern GifHeader GIF_Header;
extern GifFrame* GIF_Frames;
extern GifDecoderState GIF_Decoder;
extern GifDictionaryEntry GIF_DictionaryTree[4096];
// The four interlace passes as (row step, first row).
extern const uint8_t GIF_Interlace[4][2];

// Reads the file, the screen descriptor and the global colour table, then GIF_LoadFrames. The
// frames of an earlier load are released first: a picture of this format lasts until the next
// one is loaded.
void GIF_Load(const char* path);
// Walks the blocks (twice: counting, then reading), fills GIF_Frames and decodes every image's
// LZW data into colour indices.
void GIF_LoadFrames();
// Builds every frame's RGBA buffer (logical screen size) by compose (GifCompose; other values
// act as 0; the first frame is always composed alone) and returns the first, or null when the
// file holds no image. The buffers belong to the module.
uint8_t* GIF_Decoding(uint16_t compose);
void GIF_UnLoad();
GifHeader GIF_GetHeader();
GifFrame* GIF_GetFrames();
// Frame i's Data, or null past the frame count.
uint8_t* GIF_HEADER_GetFrameData(uint16_t i);
// Frees every frame buffer and the frame table (Picture_UnLoad of a GIF picture).
void GIF_ReleasePixels();

// Little-endian reads from GIF_File at GIF_Position (0 past the end).
uint8_t GIF_GetByte();
uint16_t GIF_GetWord();

// LZW internals over GIF_Decoder: GIF_Init starts a code table of MinCodeSize, GIF_ReadBits
// reads the next n-bit code, GIF_OutPut writes the string of a defined code at OutputPos (cut
// at OutputSize) and returns its length, GIF_LZW_Decompress decodes image i.
void GIF_Init();
uint32_t GIF_ReadBits(int n);
uint32_t GIF_OutPut(uint16_t code);
void GIF_LZW_Decompress(uint16_t i);

// The GIF row of the decoder table (picture.h).
struct Picture;
void GIF_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void GIF_Describe(std::FILE* out);
