// MP3 codec (placeholder: every load is refused until the decoder lands).
#include "audio/MP3.h"

MP3HeaderRecord* MP3_Header[MP3_SLOTS];
uint8_t MP3_SoundNumber;
uint8_t MP3_Init;

void MP3_Load(const char*) {}
void MP3_Decoding(FILE*, uint8_t*, uint32_t* size, uint8_t) { *size = 0; }
void MP3_Destroy() {}
MP3HeaderRecord* MP3_GetHeader(uint8_t number) { return number < MP3_SLOTS ? MP3_Header[number] : nullptr; }
void MP3_SetSoundNumber(uint8_t number) { MP3_SoundNumber = number; }
