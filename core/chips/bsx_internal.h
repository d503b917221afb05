// Internals shared by the Satellaview unit's files: where the flash memory lies and whether a
// map has been built.
#pragma once
#include <cstdint>

// Offset of the flash memory in the ROM buffer; always leaves the whole 1 MiB inside the buffer.
uint32_t BsxFlashBase();
// Until the next map build, fetches from Satellaview blocks go through the bus.
void BsxForgetMap();
