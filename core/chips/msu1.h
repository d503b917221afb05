// MSU-1 data and audio extension: a data file streamed through $2000-$2007 and numbered
// 44.1 kHz stereo tracks mixed into the sound output, all found beside the cartridge image.
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"

// Status bits of MSU1_STATUS.
constexpr uint8_t kMsu1AudioError = 0x08;
constexpr uint8_t kMsu1Playing = 0x10;
constexpr uint8_t kMsu1Repeating = 0x20;
constexpr uint8_t kMsu1AudioBusy = 0x40;
constexpr uint8_t kMsu1DataBusy = 0x80;

// The registers and playback position; the record of the MSU snapshot block.
struct KzvMsu1State {
    uint8_t MSU1_STATUS;
    uint32_t MSU1_DATA_SEEK;     // the data position being written, byte by byte
    uint32_t MSU1_DATA_POS;      // read position in the data file
    uint16_t MSU1_TRACK_SEEK;    // the track number being written, byte by byte
    uint16_t MSU1_CURRENT_TRACK;
    uint32_t MSU1_RESUME_TRACK;  // $FFFFFFFF once a resume has used it
    uint8_t MSU1_VOLUME;
    uint8_t MSU1_CONTROL;
    uint32_t MSU1_AUDIO_POS;     // byte offset of the next frame in the track file
    uint32_t MSU1_RESUME_POS;
};
extern KzvMsu1State Msu1State;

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
// After a snapshot load: reopens the data and track files at the loaded positions.
void KzvMsu1RestoreAfterLoad();

// Block MSU: the ten fields of KzvMsu1State.
extern const SnapshotChipBlock kMsu1SnapshotBlock;
