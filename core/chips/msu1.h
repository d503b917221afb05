// MSU-1 data and audio extension.
#pragma once
#include <cstdint>

// True when the game's ".msu" data file can be opened.
bool KzvMsu1FilePresent();

// Registers $2000-$2007 (register 0-7).
uint8_t KzvMsu1ReadRegister(uint8_t reg);
void KzvMsu1WriteRegister(uint8_t reg, uint8_t value);

// MSU-1 registers and playback state to their start values (both resets).
void KzvMsu1Reset();
// Opens the MSU-1 data file beside the image (resets, when an MSU-1 is fitted).
void KzvMsu1OpenDataFile();

class Resampler;

// Records the ring into which the MSU-1 writes its 44.1 kHz track audio.
void KzvMsu1SetResampler(Resampler *ring);
// Called by the S-DSP with count 2 after every stereo sample when an MSU-1 is present.
void KzvMsu1MixSamples(int count);
// Closes the MSU-1 data and track files when they are open.
void KzvMsu1CloseFiles();
