// Internals shared by the Satellaview unit's files: where the flash memory lies and whether a
// map has been built.
#pragma once
#include <cstdint>

// Offset of the flash memory in the ROM buffer; always leaves the whole 1 MiB inside the buffer.
uint32_t BsxFlashBase();
// Sets the flash base to the start of the ROM buffer (set-up) or to the slot-B offset (every
// flash access), and forgets the map base.
void BsxSetFlashBase(uint32_t offset);
void BsxRenewFlashBase();
void BsxForgetMap();
