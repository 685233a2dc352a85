// SPR: the framework's own sprite sheets, equally sized uncompressed true-colour pictures.
#pragma once

#include <cstdint>
#include <cstdio>

// File: "SPRITES", count (1 byte), width and height (1 byte each, 0 meaning 256), then count
// sprites of height rows of width pixels, each pixel blue, green, red.
struct SPRHeader {
    uint16_t Width;         // 1-256
    uint16_t Height;        // 1-256
    uint32_t Size;          // Width * Height * 4: one decoded sprite
    uint16_t Bits;          // 24
    uint8_t Count;          // sprites decoded: the declared count, or the whole sprites a short file holds
    uint8_t* Sprites[256];  // malloc'd RGBA buffer of each sprite in file order; null past Count
    uint8_t Declared;       // the count byte of the file
};

extern uint8_t* SPR_File;
extern uint32_t SPR_FileSize;
extern SPRHeader SPR_Header;

// Reads the file and its header. The sprites of an earlier load are released first: a picture
// of this format lasts until the next one is loaded.
void SPR_Load(const char* path);
// Decodes every whole sprite the file holds (a sprite cut by the end of the file is dropped) and
// returns the first, or null when there is none. The buffers belong to the module.
uint8_t* SPR_Decoding();
void SPR_UnLoad();
SPRHeader SPR_GetHeader();
// Frees every sprite buffer and clears the pointers (Picture_UnLoad of an SPR picture).
void SPR_ReleasePixels();

// The SPR row of the decoder table (picture.h).
struct Picture;
void SPR_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void SPR_Describe(std::FILE* out);
