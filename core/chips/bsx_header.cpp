/*
 * Classifies a cartridge header by testing single bytes in turn and giving up at the first value
 * that does not fit.
 */
#include "core/chips/bsx.h"

int KzvBsxCheckHeader(const uint8_t *header)
{
    const uint8_t flags = header[0x1A];
    if (flags != 0x33 && flags != 0xFF)
        return 0;
    const uint8_t kind = header[0x15];
    // Passes 0, or bit 7 set with bits 0 and 1 clear, such as $84.
    if (kind != 0 && (kind & 0x83) != 0x80)
        return 0;
    const uint8_t map = header[0x18];
    if (map != 0x20 && map != 0x21 && map != 0x30 && map != 0x31)
        return 0;
    const uint8_t b = header[0x16], c = header[0x17];
    if (b == 0)
        return c != 0 ? 1 : 2;
    if (b == 0xFF && c == 0xFF)
        return 1;
    if (b & 0x0F)
        return 0;
    return b < 0xD0 ? 1 : 0;
}
