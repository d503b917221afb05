#!/usr/bin/env python3
"""Game data for the end-to-end builds of QuillrockRU.exe, made from the public test ROMs:
  make_e2e_data.py patch IMAGE PATCH_OUT   writes the test's IPS patch for HelloWorld and prints
                                           the CRC-32 of IMAGE (8 hex digits)
  make_e2e_data.py broken PATCH_OUT        writes a patch whose record is cut short
  make_e2e_data.py oversize PATCH_OUT      writes a patch that grows the image to 16 MiB - 1, more
                                           than any cartridge the core loads
  make_e2e_data.py saves IMAGE_OUT         writes a cartridge with 32 KiB of battery save RAM that
                                           counts its starts there and shows the count as a colour
The patch rewrites the greeting and adds a run record, so a patched picture differs from the
unpatched one in a way a screenshot shows."""
import struct
import sys
import zlib

GREETING = b'Hello, World!'
PATCHED = b'PRIVET, MIR!!'


def greeting_offset(image):
    at = image.find(GREETING)
    if at < 0:
        raise SystemExit('make_e2e_data: the image has no greeting text')
    return at


def make_patch(image):
    at = greeting_offset(image)
    body = b'PATCH'
    body += at.to_bytes(3, 'big') + len(PATCHED).to_bytes(2, 'big') + PATCHED
    # a run record over the last two letters ("!!" -> "##")
    body += (at + len(PATCHED) - 2).to_bytes(3, 'big') + b'\x00\x00' + (2).to_bytes(2, 'big') + b'#'
    return body + b'EOF'


def broken_patch():
    # a plain record of 5 bytes with only 2 of them present
    return b'PATCH' + (0).to_bytes(3, 'big') + (5).to_bytes(2, 'big') + b'AB'


def oversize_patch():
    # a run record of one byte at the last offset an IPS patch can name
    return b'PATCH' + (0xFFFFFE).to_bytes(3, 'big') + b'\x00\x00' + (1).to_bytes(2, 'big') + b'\x00' + b'EOF'


# The save cartridge: LoROM, 32 KiB of ROM, 32 KiB of battery save RAM at $70:0000. At each start
# it checks its mark at $70:0000-$70:0003 (a fresh save RAM gets the mark and a count of 0), adds
# one to the count at $70:0004 and fills the screen with colour count & 7 of START_COLOURS.
SAVE_MARK = b'QRSV'
SAVE_COUNT_AT = 4
SAVE_RAM_BYTES = 32768
# BGR555: black, red, green, blue, yellow, magenta, cyan, white.
START_COLOURS = (0x0000, 0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7C1F, 0x7FE0, 0x7FFF)


def start_colour_rgb(count):
    """The 8-bit colour the program shows for a start count (each 5-bit channel widened)."""
    c = START_COLOURS[count & 7]
    return tuple((v << 3) | (v >> 2) for v in (c & 31, (c >> 5) & 31, (c >> 10) & 31))


def save_cartridge():
    table_at = 0x8080
    code = bytearray()

    def long_addr(offset):
        return bytes((offset & 0xFF, offset >> 8, 0x70))

    code += bytes((0x78, 0x18, 0xFB, 0xE2, 0x30))              # sei; clc; xce; sep #$30
    code += bytes((0xA9, 0x8F, 0x8D, 0x00, 0x21))              # lda #$8F; sta $2100 (forced blank)
    fresh_branches = []
    for i, letter in enumerate(SAVE_MARK):
        code += b'\xAF' + long_addr(i) + bytes((0xC9, letter, 0xD0, 0))  # lda $70000i; cmp #c; bne fresh
        fresh_branches.append(len(code) - 1)
    code += bytes((0x80, 0))                                   # bra count
    skip_fresh = len(code) - 1
    fresh = len(code)
    for at in fresh_branches:
        code[at] = fresh - (at + 1)
    for i, letter in enumerate(SAVE_MARK):
        code += bytes((0xA9, letter)) + b'\x8F' + long_addr(i)  # lda #c; sta $70000i
    code += b'\xA9\x00\x8F' + long_addr(SAVE_COUNT_AT)         # lda #0; sta count
    code[skip_fresh] = len(code) - (skip_fresh + 1)
    code += b'\xAF' + long_addr(SAVE_COUNT_AT) + b'\x1A\x8F' + long_addr(SAVE_COUNT_AT)  # count += 1
    code += bytes((0x29, 0x07, 0x0A, 0xAA))                    # and #7; asl; tax
    code += bytes((0x9C, 0x21, 0x21))                          # stz $2121
    code += b'\xBD' + struct.pack('<H', table_at) + b'\x8D\x22\x21'      # lda table,x; sta $2122
    code += b'\xBD' + struct.pack('<H', table_at + 1) + b'\x8D\x22\x21'  # lda table+1,x; sta $2122
    code += bytes((0xA9, 0x0F, 0x8D, 0x00, 0x21))              # lda #$0F; sta $2100
    code += bytes((0x80, 0xFE))                                # bra * (the picture stands)
    assert 0x8000 + len(code) <= table_at

    rom = bytearray(0x8000)
    rom[0:len(code)] = code
    rom[table_at - 0x8000:table_at - 0x8000 + 16] = struct.pack('<8H', *START_COLOURS)
    idle = 0x8000 + len(code) - 2  # the closing loop serves every other vector
    h = 0x7FC0
    rom[h:h + 21] = b'QUILLROCK SAVE TEST  '
    rom[h + 0x15] = 0x20  # LoROM, slow
    rom[h + 0x16] = 0x02  # ROM, RAM and battery
    rom[h + 0x17] = 0x05  # 32 KiB of ROM
    rom[h + 0x18] = 0x05  # 32 KiB of save RAM
    rom[h + 0x19] = 0x01
    rom[h + 0x1A] = 0x33
    for at in range(0x7FE4, 0x7FFF, 2):
        struct.pack_into('<H', rom, at, idle)
    struct.pack_into('<H', rom, 0x7FFC, 0x8000)
    struct.pack_into('<HH', rom, h + 0x1C, 0xFFFF, 0)
    checksum = sum(rom) & 0xFFFF
    struct.pack_into('<HH', rom, h + 0x1C, checksum ^ 0xFFFF, checksum)
    return bytes(rom)


def patched_image(image):
    at = greeting_offset(image)
    text = PATCHED[:-2] + b'##'
    return image[:at] + text + image[at + len(text):]


def crc_of(image):
    if len(image) % 1024 == 512:
        image = image[512:]
    return '%08X' % (zlib.crc32(image) & 0xFFFFFFFF)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'patch':
        image = open(sys.argv[2], 'rb').read()
        with open(sys.argv[3], 'wb') as f:
            f.write(make_patch(image))
        print(crc_of(image))
    elif len(sys.argv) == 3 and sys.argv[1] in ('broken', 'oversize'):
        with open(sys.argv[2], 'wb') as f:
            f.write(broken_patch() if sys.argv[1] == 'broken' else oversize_patch())
    elif len(sys.argv) == 3 and sys.argv[1] == 'saves':
        with open(sys.argv[2], 'wb') as f:
            f.write(save_cartridge())
    elif len(sys.argv) == 3 and sys.argv[1] == 'crc':
        print(crc_of(open(sys.argv[2], 'rb').read()))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main()
