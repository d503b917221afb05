#!/usr/bin/env python3
"""Builds the busy benchmark cartridges: a game-like load on every unit, without a wait loop (and
scenes of the same load that wait for each frame, below).

    busy_cart.py OUTDIR      writes OUTDIR/busy.sfc (mode 1), busy-mode7.sfc and busy-hires.sfc,
                             and the scene variants (see VARIANTS), each as OUTDIR/NAME.sfc

The main processor runs sprite physics in 16-bit mode, builds the sprite table in 8-bit mode with
the hardware multiplier, walks tables through indexed, indirect and long indirect modes, calls
subroutines near and far and shifts and rotates memory, round after round, never waiting. Its NMI
sends the sprite table and 3 KiB of tiles by DMA and moves the layers. HDMA rewrites a scroll (or
the mode 7 matrix) and the fixed colour on every line. The sound processor, loaded through the
boot ROM's port protocol, keys eight looping voices with echo and then churns a table and bends
the pitches without end. Everything is assembled here from the tables below; the data comes from
a fixed random seed, so every build gives the same bytes.
"""
import math
import random
import struct
import sys
from pathlib import Path

ROM_BANKS = 4  # LoROM, 32 KiB a bank: 128 KiB

# Where the data lies (bank, address) in every variant.
BG_CHARS = (1, 0x8000)      # 512 tiles, 4 bits per pixel: 16 KiB
BG3_CHARS = (1, 0xC000)     # 256 tiles, 2 bits per pixel: 4 KiB
MAPS = (1, 0xD000)          # three 32x32 maps: 6 KiB
PALETTE = (1, 0xE800)       # 256 colours
HDMA_WAVE = (1, 0xEA00)     # BG1 horizontal scroll, two bytes a line
HDMA_COLOUR = (1, 0xEC00)   # fixed colour, one byte a line
HDMA_M7 = (1, 0xED00)       # mode 7 scale, two bytes a line
HDMA_FADE_MATH = (1, 0xF400)  # busy-fade: CGWSEL and CGADSUB, one pair a band of lines
OBJ_CHARS = (2, 0x8000)     # 512 tiles, 4 bits per pixel: 16 KiB
SPC_BLOB = (2, 0xC000)
M7_MAP = (3, 0x8000)        # 128x128 tile numbers
M7_CHARS = (3, 0xC000)      # 256 tiles, 8 bits per pixel
OPT_TABLE = (1, 0xF000)     # busy-opt: BG3's map as the offset-per-tile table, 2 KiB

# Work RAM (bank 0 mirror) of the main program.
FRAME = 0x00        # 16-bit frame counter, counted by the NMI
PTR = 0x10          # near pointer for (dp),Y
LPTR = 0x14         # long pointer for [dp],Y
HIBITS = 0x18
HIPOS = 0x1A        # 16-bit offset into the high sprite table
AMP = 0x1C
SHIFTS = 0x20       # 8 bytes shifted and rotated every round
OAM = 0x0200        # 544-byte sprite table shadow
POSX, POSY, VELX, VELY = 0x0500, 0x0600, 0x0700, 0x0800
WAVE = 0x0900
SCRATCH = 0x0A00
ROUNDS = 0x0B00     # 16-bit round counter
TICK = 0x0C         # set by the NMI of the variants that wait for it


class Asm:
    """Tiny two-pass assembler core: bytes with labels and fixups for one address space."""

    def __init__(self, org):
        self.org = org
        self.code = bytearray()
        self.labels = {}
        self.fixups = []  # (offset, kind, label)

    @property
    def pc(self):
        return self.org + len(self.code)

    def label(self, name):
        assert name not in self.labels, name
        self.labels[name] = self.pc

    def byte(self, *bs):
        self.code += bytes(b & 0xFF for b in bs)

    def word(self, v):
        if isinstance(v, str):
            self.fixups.append((len(self.code), 'abs', v))
            v = 0
        self.byte(v, v >> 8)

    def rel8(self, target):
        self.fixups.append((len(self.code), 'rel8', target))
        self.byte(0)

    def resolve(self):
        for off, kind, name in self.fixups:
            target = self.labels[name]
            if kind == 'abs':
                self.code[off:off + 2] = struct.pack('<H', target & 0xFFFF)
            else:
                d = target - (self.org + off + 1)
                assert -128 <= d <= 127, (name, d)
                self.code[off] = d & 0xFF
        return bytes(self.code)


# 65816 opcodes by (mnemonic, mode). Modes: imp, i8, i16 (immediate by width), dp, dpx, abs,
# absx, absy, long, longx, ind (dp), indy (dp),Y, indly [dp],Y, rel.
OPS65 = {
    ('adc', 'i8'): 0x69, ('adc', 'i16'): 0x69, ('adc', 'dp'): 0x65, ('adc', 'dpx'): 0x75,
    ('adc', 'abs'): 0x6D, ('adc', 'absx'): 0x7D, ('adc', 'absy'): 0x79, ('adc', 'indy'): 0x71,
    ('and', 'i8'): 0x29, ('and', 'i16'): 0x29, ('and', 'absx'): 0x3D,
    ('asl', 'imp'): 0x0A, ('asl', 'dp'): 0x06, ('asl', 'abs'): 0x0E, ('asl', 'absx'): 0x1E,
    ('bcc', 'rel'): 0x90, ('bcs', 'rel'): 0xB0, ('beq', 'rel'): 0xF0, ('bne', 'rel'): 0xD0,
    ('bmi', 'rel'): 0x30, ('bpl', 'rel'): 0x10, ('bra', 'rel'): 0x80,
    ('wai', 'imp'): 0xCB, ('cmp', 'long'): 0xCF,
    ('clc', 'imp'): 0x18, ('sec', 'imp'): 0x38, ('sei', 'imp'): 0x78, ('xce', 'imp'): 0xFB,
    ('cmp', 'i8'): 0xC9, ('cmp', 'i16'): 0xC9, ('cmp', 'abs'): 0xCD, ('cmp', 'absx'): 0xDD,
    ('cpx', 'i16'): 0xE0, ('cpy', 'i16'): 0xC0,
    ('dec', 'imp'): 0x3A, ('dec', 'dp'): 0xC6, ('dec', 'abs'): 0xCE, ('dec', 'absx'): 0xDE,
    ('dex', 'imp'): 0xCA, ('dey', 'imp'): 0x88,
    ('eor', 'i8'): 0x49, ('eor', 'i16'): 0x49, ('eor', 'indly'): 0x57, ('eor', 'absx'): 0x5D,
    ('inc', 'imp'): 0x1A, ('inc', 'dp'): 0xE6, ('inc', 'dpx'): 0xF6, ('inc', 'abs'): 0xEE,
    ('inx', 'imp'): 0xE8, ('iny', 'imp'): 0xC8,
    ('jmp', 'abs'): 0x4C, ('jsr', 'abs'): 0x20, ('jsl', 'long'): 0x22,
    ('lda', 'i8'): 0xA9, ('lda', 'i16'): 0xA9, ('lda', 'dp'): 0xA5, ('lda', 'dpx'): 0xB5,
    ('lda', 'abs'): 0xAD, ('lda', 'absx'): 0xBD, ('lda', 'absy'): 0xB9, ('lda', 'long'): 0xAF,
    ('lda', 'longx'): 0xBF, ('lda', 'ind'): 0xB2, ('lda', 'indy'): 0xB1, ('lda', 'indly'): 0xB7,
    ('ldx', 'i16'): 0xA2, ('ldy', 'i16'): 0xA0,
    ('lsr', 'imp'): 0x4A, ('lsr', 'dp'): 0x46, ('lsr', 'abs'): 0x4E,
    ('nop', 'imp'): 0xEA, ('ora', 'absx'): 0x1D, ('ora', 'dp'): 0x05, ('ora', 'i8'): 0x09,
    ('pha', 'imp'): 0x48, ('phx', 'imp'): 0xDA, ('phy', 'imp'): 0x5A, ('phb', 'imp'): 0x8B,
    ('phd', 'imp'): 0x0B, ('pla', 'imp'): 0x68, ('plx', 'imp'): 0xFA, ('ply', 'imp'): 0x7A,
    ('plb', 'imp'): 0xAB, ('pld', 'imp'): 0x2B,
    ('rep', 'i8'): 0xC2, ('sep', 'i8'): 0xE2,
    ('rol', 'imp'): 0x2A, ('rol', 'dp'): 0x26, ('ror', 'imp'): 0x6A, ('ror', 'dp'): 0x66,
    ('ror', 'abs'): 0x6E, ('rol', 'dpx'): 0x36,
    ('rti', 'imp'): 0x40, ('rts', 'imp'): 0x60, ('rtl', 'imp'): 0x6B,
    ('sbc', 'i8'): 0xE9, ('sbc', 'i16'): 0xE9, ('sbc', 'absx'): 0xFD,
    ('sta', 'dp'): 0x85, ('sta', 'dpx'): 0x95, ('sta', 'abs'): 0x8D, ('sta', 'absx'): 0x9D,
    ('sta', 'absy'): 0x99, ('sta', 'long'): 0x8F, ('sta', 'indy'): 0x91,
    ('stx', 'dp'): 0x86, ('stx', 'abs'): 0x8E, ('sty', 'dp'): 0x84,
    ('stz', 'dp'): 0x64, ('stz', 'abs'): 0x9C, ('stz', 'absx'): 0x9E,
    ('tax', 'imp'): 0xAA, ('tay', 'imp'): 0xA8, ('txa', 'imp'): 0x8A, ('tya', 'imp'): 0x98,
    ('tcd', 'imp'): 0x5B, ('tcs', 'imp'): 0x1B, ('xba', 'imp'): 0xEB,
    ('tsb', 'dp'): 0x04, ('trb', 'dp'): 0x14, ('tsb', 'abs'): 0x0C,
    ('mvn', 'blk'): 0x54,
}
SIZE65 = {'imp': 0, 'i8': 1, 'i16': 2, 'dp': 1, 'dpx': 1, 'ind': 1, 'indy': 1, 'indly': 1,
          'abs': 2, 'absx': 2, 'absy': 2, 'long': 3, 'longx': 3, 'rel': 1, 'blk': 2}


class Asm65(Asm):
    def __call__(self, mn, mode='imp', v=0):
        self.byte(OPS65[(mn, mode)])
        n = SIZE65[mode]
        if mode == 'rel':
            self.rel8(v)
        elif mode == 'blk':
            self.byte(v[0], v[1])
        elif n == 2:
            self.word(v)
        elif n == 3:
            if isinstance(v, str):
                self.word(v)
                self.byte(0)  # code and its tables live in bank 0
            else:
                self.byte(v, v >> 8, v >> 16)
        elif n == 1:
            self.byte(v)

    # 8-bit accumulator stores of constants to a register.
    def poke(self, reg, value):
        self('lda', 'i8', value)
        self('sta', 'abs', reg)


def long_addr(loc):
    bank, addr = loc
    return (bank << 16) | addr


def dma(a, channel, mode, breg, loc, size):
    """General DMA of `size` bytes from ROM `loc` to B-bus register `breg` (8-bit A, 16-bit X)."""
    base = 0x4300 + 16 * channel
    a.poke(base, mode)
    a.poke(base + 1, breg & 0xFF)
    a('ldx', 'i16', loc[1])
    a('stx', 'abs', base + 2)
    a.poke(base + 4, loc[0])
    a('ldx', 'i16', size)
    a('stx', 'abs', base + 5)
    a.poke(0x420B, 1 << channel)


def vram_dma(a, word_addr, loc, size, vmain=0x80, breg=0x18, mode=1):
    a.poke(0x2115, vmain)
    a('ldx', 'i16', word_addr)
    a('stx', 'abs', 0x2116)
    dma(a, 0, mode, breg, loc, size)


def hdma(a, channel, mode, breg, loc):
    base = 0x4300 + 16 * channel
    a.poke(base, mode)
    a.poke(base + 1, breg & 0xFF)
    a('ldx', 'i16', loc[1])
    a('stx', 'abs', base + 2)
    a.poke(base + 4, loc[0])


# Variant picture set-up: (register, value) written at start, and VRAM uploads.
VARIANTS = {
    'busy': dict(bgmode=0x01, main=0x13, sub=0x04, math=0x73, obsel=0x02, nmi_vram=0x0000),
    'busy-mode7': dict(bgmode=0x07, main=0x11, sub=0x10, math=0x61, obsel=0x02, nmi_vram=0x4000),
    'busy-hires': dict(bgmode=0x05, main=0x11, sub=0x02, math=0x73, obsel=0x02, nmi_vram=0x0000),
    # Mode 2: BG1 and BG2 scrolled per tile column by the offset table in BG3's map (OPT_TABLE),
    # BG1 moved by the NMI, BG2 by the per-line wave.
    'busy-opt': dict(bgmode=0x02, main=0x11, sub=0x02, math=0x73, obsel=0x02, nmi_vram=0x0000),
    # Mode 1 with BG1 in 3 x 3 mosaic blocks.
    'busy-mosaic': dict(bgmode=0x01, main=0x13, sub=0x04, math=0x73, obsel=0x02, nmi_vram=0x0000,
                        mosaic=0x21),
    # A fade over a backdrop: the main screen shows only sprites, colour math acts on the
    # backdrop alone, in every mode (a band of lines each, under the colour window), against the
    # sub screen's two layers or a fixed colour that the NMI steps, while the brightness falls
    # and rises.
    'busy-fade': dict(bgmode=0x01, main=0x10, sub=0x03, math=0x20, obsel=0x02, nmi_vram=0x0000),
}
# Scenes that end each frame's round waiting for the next NMI: with WAI; in a loop on a work-RAM
# flag that the idle-loop shortcut takes (LDA d; BEQ); polling the 16-bit frame count through a
# long address (CMP al; BEQ). The picture, the sound and the NMI's work are those of busy.
VARIANTS['busy-wai'] = dict(VARIANTS['busy'], wait='wai')
VARIANTS['busy-idle'] = dict(VARIANTS['busy'], wait='idle')
VARIANTS['busy-poll'] = dict(VARIANTS['busy'], wait='poll')


def wait_for_nmi(a, kind):
    """The end of a round in the waiting scenes (8-bit A): until the next NMI has run."""
    a('stz', 'dp', TICK)
    if kind == 'wai':
        a('wai')
    elif kind == 'idle':
        a.label('wait_tick')
        a('lda', 'dp', TICK)
        a('beq', 'rel', 'wait_tick')
    else:
        a('rep', 'i8', 0x20)
        a('lda', 'dp', FRAME)
        a.label('wait_frame')
        a('cmp', 'long', 0x7E0000 | FRAME)
        a('beq', 'rel', 'wait_frame')
        a('sep', 'i8', 0x20)

# busy-fade's bands of 14 lines: (CGWSEL, CGADSUB) for add, add-half, subtract and
# subtract-half, against the fixed colour and against the sub screen, each once without the
# colour window and once with it clipping to black or keeping colour math out, inside or outside
# window 1 (columns 48-207).
FADE_BANDS = [
    (0x00, 0x20), (0x10, 0x20), (0x02, 0x20), (0x22, 0x20),
    (0x00, 0x60), (0x40, 0x60), (0x02, 0x60), (0x92, 0x60),
    (0x00, 0xA0), (0x20, 0xA0), (0x02, 0xA0), (0x52, 0xA0),
    (0x00, 0xE0), (0x80, 0xE0), (0x02, 0xE0), (0x12, 0xE0),
]
# The brightness of each of 32 frames: full for half of them, then down to 7 and back.
FADE_BRIGHTNESS = [15] * 16 + [14, 13, 12, 11, 10, 9, 8, 7, 7, 8, 9, 10, 11, 12, 13, 14]


def main_program(variant, spc_len):
    v = VARIANTS[variant]
    mode7 = variant == 'busy-mode7'
    opt = variant == 'busy-opt'
    fade = variant == 'busy-fade'
    a = Asm65(0x8000)

    # ---- reset
    a.label('reset')
    a('sei')
    a('clc')
    a('xce')
    a('rep', 'i8', 0x38)        # 16-bit A and index, binary
    a('ldx', 'i16', 0x1FFF)
    a('txa')
    a('tcs')
    a('lda', 'i16', 0)
    a('tcd')
    a('sep', 'i8', 0x20)
    a('pha')
    a('plb')                    # data bank 0
    a.poke(0x2100, 0x80)        # forced blank while loading
    a('stz', 'abs', 0x4200)
    a('stz', 'abs', 0x420C)
    for reg in range(0x2101, 0x2134):
        if reg in (0x2104, 0x2118, 0x2119, 0x2122, 0x2180):
            continue
        if reg in range(0x210D, 0x2115) or reg in range(0x211B, 0x2121):
            a('stz', 'abs', reg)  # write-twice registers get two zeroes
        a('stz', 'abs', reg)

    # ---- sound program through the boot ROM protocol
    a('rep', 'i8', 0x20)
    a('lda', 'i16', 0xBBAA)
    a.label('spc_ready')
    a('cmp', 'abs', 0x2140)
    a('bne', 'rel', 'spc_ready')
    a('sep', 'i8', 0x20)
    a('ldx', 'i16', SPC_ORG)
    a('stx', 'abs', 0x2142)
    a.poke(0x2141, 0x01)
    a.poke(0x2140, 0xCC)
    a.label('spc_ack')
    a('cmp', 'abs', 0x2140)
    a('bne', 'rel', 'spc_ack')
    a('ldx', 'i16', 0)
    a.label('spc_byte')
    a('lda', 'longx', long_addr(SPC_BLOB))
    a('sta', 'abs', 0x2141)
    a('txa')
    a('sta', 'abs', 0x2140)
    a.label('spc_echo')
    a('cmp', 'abs', 0x2140)
    a('bne', 'rel', 'spc_echo')
    a('inx')
    a('cpx', 'i16', 'spc_len')
    a('bne', 'rel', 'spc_byte')
    a('ldx', 'i16', SPC_ORG)
    a('stx', 'abs', 0x2142)
    a('stz', 'abs', 0x2141)
    a('inc')
    a('inc')
    a('sta', 'abs', 0x2140)
    a.label('spc_go')
    a('cmp', 'abs', 0x2140)
    a('bne', 'rel', 'spc_go')

    # ---- pictures
    if mode7:
        vram_dma(a, 0x0000, M7_MAP, 0x4000, vmain=0x00, breg=0x18, mode=0)
        vram_dma(a, 0x0000, M7_CHARS, 0x4000, vmain=0x80, breg=0x19, mode=0)
    else:
        vram_dma(a, 0x0000, BG_CHARS, 0x4000)
        vram_dma(a, 0x2000, BG3_CHARS, 0x1000)
        vram_dma(a, 0x3000, MAPS, 0x1800)
        if opt:
            vram_dma(a, 0x3800, OPT_TABLE, 0x0800)
    vram_dma(a, 0x4000, OBJ_CHARS, 0x4000)
    a('stz', 'abs', 0x2121)
    dma(a, 0, 0, 0x22, PALETTE, 0x200)

    a.poke(0x2105, v['bgmode'])
    a.poke(0x2101, v['obsel'])
    if mode7:
        a('stz', 'abs', 0x211A)
        for reg in (0x211F, 0x2120):  # centre of rotation
            a.poke(reg, 0x80)
            a('stz', 'abs', reg)
    else:
        a.poke(0x2107, 0x30)
        a.poke(0x2108, 0x34)
        a.poke(0x2109, 0x38)
        a.poke(0x210B, 0x20 if variant == 'busy-hires' else 0x00)
        a.poke(0x210C, 0x02)
    a.poke(0x212C, v['main'])
    a.poke(0x212D, v['sub'])
    a.poke(0x2130, 0x02)        # colour math against the sub screen
    a.poke(0x2131, v['math'])
    if 'mosaic' in v:
        a.poke(0x2106, v['mosaic'])

    # Per-line HDMA: the fixed colour on channel 6, a scroll wave (or the mode 7 matrix) on 7.
    if fade:
        a.poke(0x2125, 0x20)    # the colour window is window 1
        a.poke(0x2126, 48)
        a.poke(0x2127, 207)
        hdma(a, 6, 0x01, 0x30, HDMA_FADE_MATH)
    else:
        hdma(a, 6, 0x00, 0x32, HDMA_COLOUR)
    if mode7:
        hdma(a, 7, 0x02, 0x1B, HDMA_M7)
        hdma(a, 5, 0x02, 0x1E, HDMA_M7)
        a.poke(0x420C, 0xE0)
    else:
        hdma(a, 7, 0x02, 0x0F if opt else 0x0D, HDMA_WAVE)
        a.poke(0x420C, 0xC0)

    # Sprite state from the tables in ROM, then one sprite table before the picture starts.
    a('rep', 'i8', 0x20)
    a('lda', 'i16', 0x03FF)
    a('ldx', 'i16', 'init_tables')
    a('ldy', 'i16', POSX)
    a('mvn', 'blk', (0x00, 0x00))
    a('lda', 'i16', 0x0040)
    a('sta', 'dp', AMP)
    a('lda', 'i16', 'walk_table')
    a('sta', 'dp', PTR)
    a('lda', 'i16', BG3_CHARS[1])
    a('sta', 'dp', LPTR)
    a('sep', 'i8', 0x20)
    a.poke(LPTR + 2, BG3_CHARS[0])
    a('jsr', 'abs', 'build_oam')
    a.poke(0x4200, 0x81)        # NMI and the automatic joypad read
    a.poke(0x2100, 0x0F)

    # ---- the game round: never waits
    a.label('round')
    a('rep', 'i8', 0x30)
    a('ldx', 'i16', 0)
    a.label('physics')            # 16-bit positions, wrapped to the screen
    a('lda', 'absx', POSX)
    a('clc')
    a('adc', 'absx', VELX)
    a('and', 'i16', 0x01FF)
    a('sta', 'absx', POSX)
    a('lda', 'absx', POSY)
    a('clc')
    a('adc', 'absx', VELY)
    a('and', 'i16', 0x00FF)
    a('sta', 'absx', POSY)
    a('inx')
    a('inx')
    a('cpx', 'i16', 0x0100)
    a('bne', 'rel', 'physics')
    a('jsr', 'abs', 'build_oam')
    a('jsr', 'abs', 'wave_work')
    a('jsl', 'long', 'walk_work')
    a('rep', 'i8', 0x20)
    a('inc', 'abs', ROUNDS)
    a('sep', 'i8', 0x20)
    a('ldx', 'i16', 0)
    a.label('shift')              # read-modify-write on the direct page
    a('asl', 'dp', SHIFTS)
    a('rol', 'dp', SHIFTS + 1)
    a('ror', 'dp', SHIFTS + 2)
    a('lsr', 'dp', SHIFTS + 3)
    a('inc', 'dpx', SHIFTS + 4)
    a('rol', 'dpx', SHIFTS + 5)
    a('lda', 'i8', 0x11)
    a('tsb', 'dp', SHIFTS + 6)
    a('trb', 'dp', SHIFTS + 7)
    a('inx')
    a('cpx', 'i16', 2)
    a('bne', 'rel', 'shift')
    if 'wait' in v:
        wait_for_nmi(a, v['wait'])
    a('jmp', 'abs', 'round')

    # Sprite table from the positions: 8-bit stores, the tile from the hardware multiplier,
    # the high table packed by rotating two bits per sprite into HIBITS.
    a.label('build_oam')
    a('sep', 'i8', 0x20)
    a('rep', 'i8', 0x10)
    a('ldx', 'i16', 0)
    a('ldy', 'i16', 0)
    a('stx', 'dp', HIPOS)
    a.label('bo_loop')
    a('lda', 'absx', POSX)
    a('sta', 'absy', OAM)
    a('lda', 'absx', POSY)
    a('sta', 'absy', OAM + 1)
    a('txa')
    a('sta', 'abs', 0x4202)
    a('lda', 'dp', FRAME)
    a('sta', 'abs', 0x4203)
    a('lda', 'absx', POSX + 1)   # bit 8 of X while the product settles
    a('lsr')
    a('ror', 'dp', HIBITS)
    a('lda', 'absx', VELY)       # size from the velocity's low bit
    a('lsr')
    a('ror', 'dp', HIBITS)
    a('lda', 'abs', 0x4217)
    a('sta', 'absy', OAM + 2)
    a('lda', 'absx', 'attr_table')
    a('sta', 'absy', OAM + 3)
    a('iny')
    a('iny')
    a('iny')
    a('iny')
    a('inx')
    a('inx')
    a('txa')
    a('and', 'i8', 0x07)
    a('bne', 'rel', 'bo_next')
    a('phx')
    a('rep', 'i8', 0x20)
    a('lda', 'dp', HIPOS)
    a('tax')
    a('inc')
    a('sta', 'dp', HIPOS)
    a('sep', 'i8', 0x20)
    a('lda', 'dp', HIBITS)
    a('sta', 'absx', OAM + 0x200)
    a('plx')
    a.label('bo_next')
    a('cpx', 'i16', 0x0100)
    a('bne', 'rel', 'bo_loop')
    a('rts')

    # A wave from the sine table scaled by the multiplier, and a division on the side.
    a.label('wave_work')
    a('rep', 'i8', 0x20)
    a('lda', 'i16', 0)
    a('sep', 'i8', 0x20)
    a('ldx', 'i16', 0)
    a.label('ww_loop')
    a('txa')
    a('clc')
    a('adc', 'dp', FRAME)
    a('tay')
    a('lda', 'absy', 'sine')
    a('sta', 'abs', 0x4202)
    a('lda', 'dp', AMP)
    a('sta', 'abs', 0x4203)
    a('nop')
    a('nop')
    a('nop')
    a('nop')
    a('lda', 'abs', 0x4217)
    a('sta', 'absx', WAVE)
    a('inx')
    a('cpx', 'i16', 0x0040)
    a('bne', 'rel', 'ww_loop')
    a('inc', 'dp', AMP)
    a('rts')

    # Tables walked through pointers: near (dp),Y and (dp), long [dp],Y into bank 1.
    a.label('walk_work')
    a('sep', 'i8', 0x20)
    a('ldy', 'i16', 0)
    a.label('wk_loop')
    a('lda', 'indy', PTR)
    a('eor', 'indly', LPTR)
    a('sta', 'absy', SCRATCH)
    a('iny')
    a('cpy', 'i16', 0x0080)
    a('bne', 'rel', 'wk_loop')
    a('lda', 'ind', PTR)
    a('sta', 'abs', SCRATCH + 0x80)
    a('rep', 'i8', 0x20)
    a('lda', 'dp', LPTR)
    a('clc')
    a('adc', 'i16', 0x0080)
    a('and', 'i16', 0x0FFF)
    a('sta', 'dp', LPTR)
    a('lda', 'i16', BG3_CHARS[1])
    a('tsb', 'dp', LPTR)
    a('sep', 'i8', 0x20)
    a('rtl')

    # ---- NMI: sprite table and 3 KiB of tiles by DMA, scroll registers, the frame count
    a.label('nmi')
    a('rep', 'i8', 0x30)
    a('pha')
    a('phx')
    a('phy')
    a('phb')
    a('phd')
    a('lda', 'i16', 0)
    a('tcd')
    a('sep', 'i8', 0x20)
    a('pha')
    a('plb')
    a('lda', 'abs', 0x4210)
    a('stz', 'abs', 0x2102)
    a('stz', 'abs', 0x2103)
    dma(a, 0, 0x00, 0x04, (0, OAM), 0x220)
    a.poke(0x2115, 0x80)
    a('rep', 'i8', 0x20)
    a('lda', 'dp', FRAME)
    a('and', 'i16', 0x0003)
    a('asl')
    a('tax')
    a('lda', 'absx', 'nmi_vram')
    a('sta', 'abs', 0x2116)
    a('lda', 'absx', 'nmi_src')
    a('sta', 'abs', 0x4302)
    a('lda', 'i16', 0x1801)
    a('sta', 'abs', 0x4300)
    a('lda', 'i16', 0x0C00)
    a('sta', 'abs', 0x4305)
    a('sep', 'i8', 0x20)
    a.poke(0x4304, BG_CHARS[0])
    a.poke(0x420B, 0x01)
    if fade:
        a('lda', 'dp', FRAME)             # the fixed colour climbs in steps of four frames
        a('lsr')
        a('lsr')
        a('and', 'i8', 0x1F)
        a('ora', 'i8', 0xE0)
        a('sta', 'abs', 0x2132)
        a('rep', 'i8', 0x20)
        a('lda', 'dp', FRAME)
        a('and', 'i16', 0x001F)
        a('tax')
        a('sep', 'i8', 0x20)
        a('lda', 'absx', 'fade_brightness')
        a('sta', 'abs', 0x2100)
    a('lda', 'dp', FRAME)
    if mode7:
        a('tax')
        a('lda', 'absx', 'sine')          # shear terms: B from the sine table, C below zero
        a('sta', 'abs', 0x211C)
        a('stz', 'abs', 0x211C)
        a('eor', 'i8', 0xFF)
        a('sta', 'abs', 0x211D)
        a('lda', 'i8', 0xFF)
        a('sta', 'abs', 0x211D)
        a('lda', 'dp', FRAME)
        a('sta', 'abs', 0x210D)
        a('stz', 'abs', 0x210D)
        a('asl')
        a('sta', 'abs', 0x210E)
        a('stz', 'abs', 0x210E)
    elif opt:
        a('sta', 'abs', 0x210D)          # BG1 both ways (BG2's horizontal comes from HDMA)
        a('stz', 'abs', 0x210D)
        a('lsr')
        a('sta', 'abs', 0x210E)
        a('stz', 'abs', 0x210E)
        a('lda', 'dp', FRAME)
        a('asl')
        a('sta', 'abs', 0x2110)          # BG2 vertical; BG3, the table, stays at 0, 0
        a('stz', 'abs', 0x2110)
    else:
        a('sta', 'abs', 0x210E)          # BG1 vertical (its horizontal comes from HDMA)
        a('stz', 'abs', 0x210E)
        a('asl')
        a('sta', 'abs', 0x210F)          # BG2 moves twice as fast
        a('stz', 'abs', 0x210F)
        a('sta', 'abs', 0x2110)
        a('stz', 'abs', 0x2110)
        a('lda', 'dp', FRAME)
        a('eor', 'i8', 0xFF)
        a('sta', 'abs', 0x2111)          # BG3 the other way
        a('stz', 'abs', 0x2111)
        a('lsr')
        a('sta', 'abs', 0x2112)
        a('stz', 'abs', 0x2112)
    if 'wait' in v:
        a('inc', 'dp', TICK)
    a('rep', 'i8', 0x30)
    a('inc', 'dp', FRAME)
    a('pld')
    a('plb')
    a('ply')
    a('plx')
    a('pla')
    a.label('rti')
    a('rti')

    # ---- tables in bank 0
    a.label('nmi_vram')             # four 3 KiB places and sources, one a frame
    for i in range(4):
        a.word(v['nmi_vram'] + 0x600 * i)
    a.label('nmi_src')
    for i in range(4):
        a.word(BG_CHARS[1] + 0x0C00 * ((3 * i + 1) % 4))

    rnd = random.Random(7)
    a.label('sine')
    for i in range(256 + 64):
        a.byte(int(127.5 + 127 * math.sin(2 * math.pi * i / 256)))
    a.label('attr_table')
    for i in range(256):
        a.byte(rnd.choice([0x30, 0x32, 0x34, 0x36, 0x38, 0x3A, 0x3C, 0x3E, 0x70, 0xB2, 0x24, 0x1A]))
    a.label('walk_table')
    for i in range(256):
        a.byte(rnd.randrange(256))
    a.label('init_tables')
    for i in range(128):                  # X positions
        a.word(rnd.randrange(512))
    for i in range(128):                  # Y positions spread over the lines
        a.word((i * 223 // 128 + rnd.randrange(8)) & 0xFF)
    for i in range(128):
        a.word(rnd.choice([1, 2, 3, 0x1FF, 0x1FE, 0x1FD]))
    for i in range(128):
        a.word(rnd.choice([0, 1, 0xFF, 2, 0xFE]))
    if fade:
        a.label('fade_brightness')
        for b in FADE_BRIGHTNESS:
            a.byte(b)
    a.labels['spc_len'] = spc_len
    return a


SPC_ORG = 0x0200

# SPC700 opcodes used below.
S = dict(mov_dp_imm=0x8F, mov_a_imm=0xE8, mov_x_imm=0xCD, mov_y_imm=0x8D, mov_dp_a=0xC4,
         mov_a_dp=0xE4, mov_a_absx=0xF5, mov_absx_a=0xD5, adc_a_imm=0x88, adc_a_dp=0x84,
         clrc=0x60, inc_x=0x3D, inc_dp=0xAB, bne=0xD0, bra=0x2F, mul=0xCF, mov_y_dp=0xEB,
         mov_sp_x=0xBD, clrp=0x20, eor_a_imm=0x48, call=0x3F, ret=0x6F, addw=0x7A,
         movw_ya_dp=0xBA, movw_dp_ya=0xDA, mov_a_y=0xDD, dec_y=0xDC, mov_dp_y=0xCB)


def brr_sample(kind, rnd):
    """One looping sample of 4 BRR blocks (64 samples), filter 0, shift 11."""
    pcm = []
    for i in range(64):
        t = i / 64.0
        if kind == 0:
            s = 1.0 if t < 0.5 else -1.0
        elif kind == 1:
            s = 2 * t - 1
        elif kind == 2:
            s = 1 - 4 * abs(t - 0.5)
        else:
            s = rnd.uniform(-1, 1)
        pcm.append(int(s * 6))
    out = bytearray()
    for b in range(4):
        flags = 0x03 if b == 3 else 0x00
        out.append((11 << 4) | flags)
        for j in range(0, 16, 2):
            hi, lo = pcm[b * 16 + j] & 0x0F, pcm[b * 16 + j + 1] & 0x0F
            out.append((hi << 4) | lo)
    return out


def build_spc():
    a = Asm(SPC_ORG)
    dirpage = 0x0800
    samples_at = 0x0900
    table = 0x0C00  # churned; above the uploaded bytes

    def op(name, *args):
        a.byte(S[name], *args)

    def dsp(reg, value):  # MOV dp,#imm is 8F imm dp
        a.byte(0x8F, reg, 0xF2, 0x8F, value, 0xF3)

    op('mov_x_imm', 0xEF)
    op('mov_sp_x')
    op('clrp')
    dsp(0x6C, 0x60)          # mute and echo off while setting up
    dsp(0x5D, dirpage >> 8)
    dsp(0x6D, 0xA0)          # echo buffer at $A000, 4 * 2 KiB
    dsp(0x7D, 0x04)
    dsp(0x0D, 0x50)          # echo feedback
    for i, c in enumerate([0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00]):
        dsp(0x0F + 16 * i, c)
    dsp(0x0C, 0x50)
    dsp(0x1C, 0x50)
    dsp(0x2C, 0x28)
    dsp(0x3C, 0xD8)
    dsp(0x3D, 0x00)          # no noise
    dsp(0x2D, 0x00)          # no pitch modulation
    dsp(0x4D, 0xFF)          # echo on every voice
    pitches = [0x0400, 0x0500, 0x0600, 0x0800, 0x0A00, 0x0C00, 0x0300, 0x0480]
    for v in range(8):
        base = 16 * v
        dsp(base + 0, 0x18 + 2 * v)
        dsp(base + 1, 0x28 - 2 * v)
        dsp(base + 2, pitches[v] & 0xFF)
        dsp(base + 3, pitches[v] >> 8)
        dsp(base + 4, v & 3)
        dsp(base + 5, 0x8F)  # ADSR: fast attack, no decay
        dsp(base + 6, 0xE0)  # sustain high, held
    dsp(0x5C, 0x00)
    dsp(0x6C, 0x00)          # run, echo writes on
    dsp(0x4C, 0xFF)          # key on all eight
    # Busy loop: churn a 256-byte table, multiply, bend voice 0's and 4's pitch.
    a.label('loop')
    op('mov_x_imm', 0x00)
    a.label('churn')
    op('mov_a_absx', table & 0xFF, table >> 8)
    op('clrc')
    op('adc_a_imm', 0x03)
    op('mov_absx_a', table & 0xFF, table >> 8)
    op('inc_x')
    a.byte(S['bne'])
    a.rel8('churn')
    op('inc_dp', 0x10)
    op('mov_a_dp', 0x10)
    op('mov_y_dp', 0x10)
    op('mul')
    op('movw_dp_ya', 0x12)
    op('mov_dp_imm', 0x02, 0xF2)
    op('mov_dp_a', 0xF3)
    op('mov_dp_imm', 0x42, 0xF2)
    op('mov_a_dp', 0x10)
    op('eor_a_imm', 0x5A)
    op('mov_dp_a', 0xF3)
    a.byte(S['bra'])
    a.rel8('loop')
    code = a.resolve()
    assert SPC_ORG + len(code) <= dirpage
    rnd = random.Random(3)
    blob = bytearray(samples_at - SPC_ORG + 4 * 36)
    blob[:len(code)] = code
    for k in range(4):
        start = samples_at + 36 * k
        struct.pack_into('<HH', blob, dirpage - SPC_ORG + 4 * k, start, start)
        blob[start - SPC_ORG:start - SPC_ORG + 36] = brr_sample(k, rnd)
    # The closing port value is the last index plus two; keep it away from zero.
    while ((len(blob) - 1 + 2) & 0xFF) == 0:
        blob.append(0)
    return bytes(blob)


def tiles_4bpp(rnd, count):
    """Varied tiles: blank, solid, stripes, rings, checks, noise; some pixels left transparent."""
    out = bytearray()
    for t in range(count):
        kind = rnd.randrange(7)
        c1, c2 = rnd.randrange(1, 16), rnd.randrange(1, 16)
        ph = rnd.randrange(8)
        px = []
        for y in range(8):
            for x in range(8):
                if kind == 0:
                    p = 0
                elif kind == 1:
                    p = c1
                elif kind == 2:
                    p = c1 if (y + ph) % 4 < 2 else c2
                elif kind == 3:
                    d = (x - 3.5) ** 2 + (y - 3.5) ** 2
                    p = c1 if d < 6 else (c2 if d < 14 else 0)
                elif kind == 4:
                    p = c1 if (x ^ y) & 2 else 0
                elif kind == 5:
                    p = (x + y + ph) % 16
                else:
                    p = rnd.randrange(16) if rnd.random() < 0.8 else 0
                px.append(p)
        out += planar(px, 4)
    return out


def planar(px, bpp):
    out = bytearray(8 * bpp)
    for y in range(8):
        for plane in range(bpp):
            bits = 0
            for x in range(8):
                bits |= ((px[y * 8 + x] >> plane) & 1) << (7 - x)
            out[(plane // 2) * 16 + y * 2 + (plane & 1)] = bits
    return out


def tiles_2bpp(rnd, count):
    out = bytearray()
    for t in range(count):
        kind = rnd.randrange(4)
        px = []
        for y in range(8):
            for x in range(8):
                if kind == 0:
                    p = 0
                elif kind == 1:
                    p = 1 + ((x + y) // 3) % 3
                elif kind == 2:
                    p = 3 if (x == y or x == 7 - y) else 0
                else:
                    p = rnd.randrange(4)
                px.append(p)
        out += planar(px, 2)
    return out


def build_data(rom):
    rnd = random.Random(1)

    def put(loc, data):
        off = (loc[0] << 15) | (loc[1] - 0x8000)
        assert len(data) + (loc[1] - 0x8000) <= 0x8000
        rom[off:off + len(data)] = data

    put(BG_CHARS, tiles_4bpp(rnd, 512))
    put(BG3_CHARS, tiles_2bpp(rnd, 256))
    put(OBJ_CHARS, tiles_4bpp(rnd, 512))
    maps = bytearray()
    for layer in range(3):
        for i in range(1024):
            tile = rnd.randrange(512) if layer < 2 else rnd.randrange(256)
            entry = tile | rnd.randrange(8) << 10 | (rnd.random() < 0.3) << 13 | rnd.randrange(4) << 14
            maps += struct.pack('<H', entry)
    put(MAPS, maps)
    pal = bytearray()
    for i in range(256):
        r, g, b = rnd.randrange(32), rnd.randrange(32), rnd.randrange(32)
        pal += struct.pack('<H', r | g << 5 | b << 10)
    put(PALETTE, pal)
    # HDMA tables: a scroll wave (two bytes a line), a fixed colour ramp (one byte a line),
    # the mode 7 scale (two bytes a line), each as two runs of 112 lines in repeat mode.
    wave = bytearray()
    ramp = bytearray()
    scale = bytearray()
    for half in range(2):
        wave.append(0x80 | 112)
        ramp.append(0x80 | 112)
        scale.append(0x80 | 112)
        for i in range(112):
            line = half * 112 + i
            wave += struct.pack('<H', int(16 + 12 * math.sin(line / 9.0)) & 0x3FF)
            ramp.append(0x80 | 0x40 * (line >= 112) | (line // 8))
            scale += struct.pack('<H', max(0x40, 0x180 - line))
    for t in (wave, ramp, scale):
        t.append(0)
    put(HDMA_WAVE, wave)
    put(HDMA_COLOUR, ramp)
    put(HDMA_M7, scale)
    spc = build_spc()
    put(SPC_BLOB, spc)
    m7map = bytes(rnd.randrange(256) for _ in range(128 * 128))
    put(M7_MAP, m7map)
    m7chars = bytearray()
    for t in range(256):
        base = rnd.randrange(256)
        kind = t % 4
        for y in range(8):
            for x in range(8):
                if kind == 0:
                    m7chars.append((base + x + y) & 0xFF)
                elif kind == 1:
                    m7chars.append(base if (x ^ y) & 4 else 0)
                elif kind == 2:
                    m7chars.append((base + 16 * (y // 2)) & 0xFF)
                else:
                    m7chars.append(rnd.randrange(256))
    put(M7_CHARS, m7chars)
    return len(spc)



def opt_table():
    """The offset-per-tile table that busy-opt reads with BG3 at scroll 0, 0: row 0 holds the
    horizontal entries, row 1 the vertical ones (bit 13 applies an entry to BG1, bit 14 to BG2),
    entry c for screen column c + 1. Columns 0-9 hold none (they scroll with the line); 10-17 move
    BG1 alike; 18-23 move both layers, each column its own way; 24-31 move BG2's columns alike
    sideways only."""
    h, v = [0] * 32, [0] * 32
    for c in range(10, 18):
        h[c], v[c] = 0x2000 | 0x040, 0x2000 | 0x020
    for c in range(18, 24):
        h[c], v[c] = 0x6000 | (24 * c) & 0x3F8, 0x6000 | (12 * c) & 0x3FF
    for c in range(24, 32):
        h[c] = 0x4000 | 0x080
    table = bytearray(0x800)
    for c in range(32):
        struct.pack_into('<H', table, 2 * c, h[c])
        struct.pack_into('<H', table, 64 + 2 * c, v[c])
    return table


def build(variant):
    rom = bytearray(ROM_BANKS * 0x8000)
    a = main_program(variant, build_data(rom))
    if variant == 'busy-opt':
        off = (OPT_TABLE[0] << 15) | (OPT_TABLE[1] - 0x8000)
        rom[off:off + 0x800] = opt_table()
    if variant == 'busy-fade':
        fade_math = bytearray()
        for cgwsel, cgadsub in FADE_BANDS:
            fade_math += bytes((14, cgwsel, cgadsub))
        fade_math.append(0)
        off = (HDMA_FADE_MATH[0] << 15) | (HDMA_FADE_MATH[1] - 0x8000)
        rom[off:off + len(fade_math)] = fade_math
    code = a.resolve()
    assert len(code) <= 0x7FB0, len(code)
    rom[0:len(code)] = code
    h = 0x7FC0
    title = ('KEZVAR ' + variant.upper()).ljust(21)[:21].encode('ascii')
    rom[h:h + 21] = title
    rom[h + 0x15] = 0x20         # LoROM, slow
    rom[h + 0x16] = 0x00         # ROM only
    rom[h + 0x17] = 0x07         # 128 KiB
    rom[h + 0x18] = 0x00
    rom[h + 0x19] = 0x01
    rom[h + 0x1A] = 0x33
    rom[h + 0x1B] = 0x00
    vec = a.labels
    for at, name in ((0x7FEA, 'nmi'), (0x7FEE, 'rti'), (0x7FE6, 'rti'), (0x7FE4, 'rti'),
                     (0x7FFC, 'reset'), (0x7FFA, 'rti'), (0x7FFE, 'rti')):
        struct.pack_into('<H', rom, at, vec[name])
    struct.pack_into('<HH', rom, h + 0x1C, 0xFFFF, 0)
    checksum = sum(rom) & 0xFFFF
    struct.pack_into('<HH', rom, h + 0x1C, checksum ^ 0xFFFF, checksum)
    return bytes(rom)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: busy_cart.py OUTDIR')
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for variant in VARIANTS:
        data = build(variant)
        path = out / f'{variant}.sfc'
        if not path.exists() or path.read_bytes() != data:
            path.write_bytes(data)


if __name__ == '__main__':
    main()
