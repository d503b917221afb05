// Frame lifecycle: frame start and end, the frame layout (width, height, interlace) and the info
// message shown by the on-screen display.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>

struct OverlayMessageState {
    char Text[256];
    uint32_t FramesLeft;
};

extern OverlayMessageState OverlayMessage KZV_CORE_LOCAL;

// Frame start, when the V counter becomes 1.
void KzvBeginFrame();

// Frame end, when the V counter becomes ScreenHeight + 1: draws what is left, paints the overlays
// and hands the frame over.
void KzvFinishFrame();

// Recomputes the frame layout from the registers (after a save-state load).
void KzvApplyDisplayMode();

// Shows an info message for InfoMessageFrames frames.
void KzvShowInfoText(const char *text);
