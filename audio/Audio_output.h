// The seam between the sound player and a platform's output back-end (one source per back-end,
// chosen at configure time: Audio_alsa.cpp, Audio_portaudio.cpp; Audio_waveout.cpp for Windows).
// The player owns the state and the lock; the back-end owns the device.
#pragma once

#include <cstdint>

// ---- Provided by the back-end ----
// The back-end's name ("ALSA", "PortAudio", "waveOut").
const char* AudioOutput_Name();
// Called by Audio_Init: a back-end whose library needs setting up once does it here.
void AudioOutput_Init();
// Opens the default device in this format once; writes back the rate the device took.
// False (and no device) when nothing can be opened: the program then runs silently.
bool AudioOutput_Open(uint8_t channels, uint8_t bps, uint32_t* hz);
bool AudioOutput_IsOpen();
// Bytes of one frame in the device's format (0 when no device is open).
uint32_t AudioOutput_FrameBytes();
// Rate the device runs at (0 when no device is open).
uint32_t AudioOutput_Rate();
// Starts the consumer of the player's turns (once per open device).
void AudioOutput_Start();
// Hands whole frames to the device; blocks until it has taken them. Recovers from underruns.
// False when the device refused the frames even after recovery.
bool AudioOutput_Write(const uint8_t* data, uint32_t frames);
// Ends the consumer (the player has asked it to quit), then plays out what the device holds
// (drain) or drops it, and closes the device.
void AudioOutput_Close(bool drain);

// ---- Provided by the player, for the back-end's consumer ----
// Waits until a sound plays (or quit is asked), hands its current buffer to AudioOutput_Write,
// then swaps and refills. False once the player asks the consumer to end.
bool AudioPlayer_Turn();
