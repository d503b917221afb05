// The core settings record: chip flags, controller switches, loading switches, region and timing,
// sound, picture, patching and command state. One global, read throughout the core.
#pragma once
#include <cstdint>

#include "core/memory/core_linkage.h"

struct KzvCoreSettings {
    // Cartridge hardware (rewritten by cartridge initialisation).
    uint8_t HasSuperFX;
    uint8_t DspChipNumber; // 0 none, 1-4 DSP-1..DSP-4
    uint8_t HasSa1;
    uint8_t HasCx4;
    uint8_t HasSdd1;
    uint8_t HasSpc7110;
    uint8_t HasSpc7110Rtc;
    uint8_t HasObc1;
    uint8_t SetaChipKind; // 0 none, 1 ST010, 2 ST011, 3 ST018
    uint8_t HasSrtc;
    uint8_t HasBsx;
    uint8_t BsxBiosIsCartridge;
    uint8_t BsxBootBios;
    uint8_t HasMsu1;

    // Controller kinds that may be selected.
    uint8_t MouseMaster;
    uint8_t SuperScopeMaster;
    uint8_t JustifierMaster;
    uint8_t MultiPlayer5Master;
    uint8_t MacsRifleMaster;

    // Loading switches: act on one load only.
    uint8_t LoadForceLoRom;
    uint8_t LoadForceHiRom;
    uint8_t LoadForceCopierHeader;
    uint8_t LoadForceNoCopierHeader;
    uint8_t LoadForceInterleaved;
    uint8_t LoadForceInterleave2;
    uint8_t LoadForceInterleaveGd24;
    uint8_t LoadForbidInterleave;

    // Region and timing.
    uint8_t RegionForcePal;
    uint8_t RegionForceNtsc;
    uint8_t RegionPal;
    uint32_t FrameTimePal;
    uint32_t FrameTimeNtsc;
    uint32_t FrameTimeCurrent;

    // Sound.
    uint8_t SoundSyncOn;
    uint32_t SoundOutputRate;
    uint32_t SoundInputRate;
    uint8_t SoundMuted;
    uint8_t SoundRateControl;
    uint32_t SoundInterpolation; // 0 none, 1 linear, 2 gaussian, 3 cubic, 4 sinc
    uint8_t EchoBufferSeparate;
    uint8_t TurboHeld;

    // Picture and overlays.
    uint8_t ColourMathOn;
    uint8_t LayerMask; // bits 0-3 hide BG1-BG4, bit 4 sprites
    uint8_t ClipWindowsOff;
    uint16_t BackdropOverride;
    uint8_t OverlayClock;
    uint8_t OverlayFrameRate;
    uint8_t OverlayWatches;
    uint8_t OverlayInput;
    uint8_t OverlayMovieFrame;
    uint8_t OverlayPass;
    uint32_t InfoMessageFrames;
    uint16_t OsdTextColour;
    uint8_t OsdTextShift;
    uint32_t SpriteTileBudget;

    // Compatibility, patching and commands.
    uint8_t TitleHacksOff;
    uint8_t VramBlockingOption;
    uint8_t VramAccessBlocking;
    uint8_t Paused;
    uint32_t FrameSkip;
    uint32_t TurboFrameSkip;
    uint8_t MovieTruncateOnClose;
    uint8_t MovieInputIgnored;
    uint8_t MovieSnapshotCheck;
    uint8_t ScreenshotPending;
    uint8_t SnapshotScreenshot;
    uint8_t FastSavestate;
    uint8_t PatchingOff;
    uint8_t PatchChecksumIgnored;
    uint8_t PatchKind; // 0 none, 1 IPS, 2 BPS, 3 UPS
    uint32_t SramAutoSaveSeconds;
    uint8_t OopsSaveOff;
    uint8_t OpposingDirections;
    uint32_t SuperFxClockPercent;
    uint32_t FrameAdvanceCount; // movie frames to run ahead (SeekToFrame)
};

extern KzvCoreSettings Settings KZV_CORE_LOCAL;

// Zeroes the record and gives it its start values (core start-up).
void KzvResetCoreSettings();

// Clears the eight one-shot loading switches.
void KzvClearLoadSwitches();
