// Console resets: power-on (every memory reinitialised) and warm (the reset button: work RAM
// and video RAM keep their contents), and the processor's part that both share.
#pragma once

void KzvPowerOnReset();
void KzvWarmReset();
void KzvResetCpuState();
