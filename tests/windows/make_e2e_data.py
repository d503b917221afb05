#!/usr/bin/env python3
"""Game data for the end-to-end builds of QuillrockRU.exe, made from the public test ROMs:
  make_e2e_data.py patch IMAGE PATCH_OUT   writes the test's IPS patch for HelloWorld and prints
                                           the CRC-32 of IMAGE (8 hex digits)
  make_e2e_data.py broken PATCH_OUT        writes a patch whose record is cut short
  make_e2e_data.py oversize PATCH_OUT      writes a patch that grows the image to 16 MiB - 1, more
                                           than any cartridge the core loads
The patch rewrites the greeting and adds a run record, so a patched picture differs from the
unpatched one in a way a screenshot shows."""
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
    elif len(sys.argv) == 3 and sys.argv[1] == 'crc':
        print(crc_of(open(sys.argv[2], 'rb').read()))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main()
