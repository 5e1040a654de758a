#!/usr/bin/env python3
"""Writes the files whose metadata costs the metadata tool far more memory than their bytes, each
beside a twin that costs it little, into FOLDER:

    bench/tool_memory.py FOLDER [MEGABYTES]

- iccp_shared.png: an iCCP profile of 255 tag entries over one 7 MB value (13 KB of file);
  iccp_once.png: one entry over it.
- exif_shared.png: a compressed eXIf whose IFD0 holds 500 UserComment entries over one 3 MB
  value; exif_once.png: one entry. exif_plain_shared.png: an eXIf as stored of 1,000 entries
  over 1 MB; exif_plain_once.png: one.
- tiff_shared.tif: a TIFF whose IFD0 repeats ImageDescription 3,000 times over one 2 MB value;
  tiff_shared_1m.tif: 1,000 times over 1 MB; tiff_once.tif: once over 2 MB.
- xmp_<layout>.png: a 640x400 PNG whose compressed iTXt packet is MEGABYTES (default 7.9) of
  each layout of bench/xmp_layouts.py.
Every file but the XMP ones carries the Artist "bench" too."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xmp_layouts  # noqa: E402


def chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(width, height, chunks):
    rows = b''.join(b'\0' + bytes((x * 7 + y * 3) & 0xFF for x in range(width * 3))
                    for y in range(height))
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunks +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def tiff(entries, value, tag, kind, image):
    """A little-endian TIFF structure whose IFD0 holds `entries` entries of the tag over one value
    and an Artist; with an 8x8 grey image where image is set."""
    artist = b'bench\0\0\0'
    strip = b'\x80' * 64
    blobs = [strip, value, artist]
    offsets, at = [], 8
    for blob in blobs:
        offsets.append(at)
        at += len(blob) + (len(blob) & 1)
    fields = []
    if image:
        fields += [(256, 4, 1, 8), (257, 4, 1, 8), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1)]
    fields += [(tag, kind, len(value), offsets[1])] * entries
    if image:
        fields += [(273, 4, 1, offsets[0]), (277, 3, 1, 1), (278, 4, 1, 8), (279, 4, 1, 64)]
    fields += [(315, 2, 6, offsets[2])]
    fields.sort(key=lambda f: f[0])
    out = b'II*\0' + struct.pack('<I', at)
    for blob in blobs:
        out += blob + b'\0' * (len(blob) & 1)
    out += struct.pack('<H', len(fields))
    for number, kind_of, count, value_at in fields:
        if kind_of == 3:
            out += struct.pack('<HHIHH', number, kind_of, count, value_at, 0)
        else:
            out += struct.pack('<HHII', number, kind_of, count, value_at)
    return out + b'\0\0\0\0'


def icc_profile(entries, size):
    """An ICC profile of `entries` tag entries over one value of size bytes."""
    table = 4 + 12 * entries
    offset = 128 + table
    body = struct.pack('>I', entries) + b''.join(
        struct.pack('>4sII', b'cprt', offset, size) for i in range(entries))
    value = b'text\0\0\0\0' + b'c' * (size - 9) + b'\0'
    total = 128 + len(body) + len(value)
    header = (struct.pack('>I', total) + b'none' + b'\x02\x10\0\0' + b'mntrRGB XYZ ' +
              b'\0' * 12 + b'acsp' + b'\0' * 24 + b'\0\0\xf6\xd6\0\1\0\0\0\0\xd3\x2d' +
              b'\0' * 48)
    return header.ljust(128, b'\0') + body + value


def exif_payload(entries, size):
    return tiff(entries, b'ASCII\0\0\0' + b'c' * (size - 8), 0x9286, 7, False)


def main():
    folder = sys.argv[1]
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 7.9
    os.makedirs(folder, exist_ok=True)

    def write(name, data):
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)

    artist = chunk(b'tEXt', b'Artist\0bench')
    for name, entries in (('iccp_shared.png', 255), ('iccp_once.png', 1)):
        profile = zlib.compress(icc_profile(entries, 7000000), 9)
        write(name, png(48, 48, chunk(b'iCCP', b'ICC\0\0' + profile) + artist))
    for name, entries in (('exif_shared.png', 500), ('exif_once.png', 1)):
        exif = exif_payload(entries, 3000000)
        write(name, png(48, 48, chunk(b'eXIf', b'\0' + struct.pack('>I', len(exif)) +
                                      zlib.compress(exif, 9)) + artist))
    for name, entries in (('exif_plain_shared.png', 1000), ('exif_plain_once.png', 1)):
        write(name, png(48, 48, chunk(b'eXIf', exif_payload(entries, 1000000)) + artist))
    description = b'd' * 1999999 + b'\0'
    write('tiff_shared.tif', tiff(3000, description, 270, 2, True))
    write('tiff_shared_1m.tif', tiff(1000, description[-1000000:], 270, 2, True))
    write('tiff_once.tif', tiff(1, description, 270, 2, True))
    for layout in ('ancestors', 'items', 'namespace', 'history'):
        xmp, items = xmp_layouts.packet(layout, int(megabytes * 1e6))
        text = b'XML:com.adobe.xmp\0\1\0\0\0' + zlib.compress(xmp, 9)
        write('xmp_%s.png' % layout, png(640, 400, chunk(b'iTXt', text)))
        print('xmp_%s.png: %d items, %d bytes' % (layout, items, len(xmp)))


main()
