// S-RTC real-time clock.
#pragma once

// Puts the S-RTC in its start state and clears its clock data.
void SrtcInit();
