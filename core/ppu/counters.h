// H/V counter latches: the $2137 read, the $4201 bit 7 edge and pending light-gun latches.
#pragma once
#include <cstdint>

// Latches the beam position (force set, or I/O port bit 7 high); drops a passed gun request.
void KzvLatchCounters(uint8_t force);
// Applies a light-gun latch request once the beam has passed it.
void KzvApplyPendingGunLatch(uint8_t force);
