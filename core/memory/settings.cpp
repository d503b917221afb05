/*
 * Holds the one global settings record and the two ways of resetting it: a full reset to start
 * values, and a narrower one that drops the loading switches and leaves the other settings alone.
 */
#include "core/memory/settings.h"

#include <cstring>

KzvCoreSettings Settings;

void KzvResetCoreSettings()
{
    // Must come before the assignments, since it wipes them. It relies on the record holding plain
    // integers; a member with a constructor, such as a string, would be corrupted.
    std::memset(&Settings, 0, sizeof Settings);
    Settings.MouseMaster = 1;
    Settings.SuperScopeMaster = 1;
    Settings.JustifierMaster = 1;
    Settings.MultiPlayer5Master = 1;
    Settings.MacsRifleMaster = 1;
    Settings.FrameTimePal = 20000;
    Settings.FrameTimeNtsc = 16667;
    Settings.SoundOutputRate = 32040;
    Settings.SoundInputRate = 32040;
    Settings.ColourMathOn = 1;
    Settings.OverlayPass = 1;
    Settings.InfoMessageFrames = 120;
    Settings.VramBlockingOption = 1;
    Settings.SramAutoSaveSeconds = 1;
    Settings.OopsSaveOff = 1;
    Settings.EchoBufferSeparate = 0;
    // A fitted SuperFX must never get a zero budget when the front end leaves its option unset.
    Settings.SuperFxClockPercent = 100;
}

void KzvClearLoadSwitches()
{
    Settings.LoadForceLoRom = 0;
    Settings.LoadForceHiRom = 0;
    Settings.LoadForceCopierHeader = 0;
    Settings.LoadForceNoCopierHeader = 0;
    Settings.LoadForceInterleaved = 0;
    Settings.LoadForceInterleave2 = 0;
    Settings.LoadForceInterleaveGd24 = 0;
    Settings.LoadForbidInterleave = 0;
}
