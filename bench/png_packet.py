#!/usr/bin/env python3
"""Writes a 640x427 PNG whose XMP packet, in a compressed iTXt chunk of no language, holds a
title, a creator and as many photoshop:DocumentAncestors ids as make it the size asked for:
the bloat that Photoshop leaves in files that took layers from others.

    bench/png_packet.py MEGABYTES OUT.png [LANGUAGE]

LANGUAGE, where given, goes into the chunk's language field (the metadata tool then reads no
XMP of the chunk). Prints the number of ids."""
import random
import struct
import sys
import uuid
import zlib


def chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))


def packet(size):
    head = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
            b'<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.6-c140">\n'
            b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
            b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"\n'
            b' xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/">\n'
            b'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Harbour at dusk</rdf:li></rdf:Alt>'
            b'</dc:title>\n<dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq>'
            b'</dc:creator>\n<photoshop:DocumentAncestors><rdf:Bag>\n')
    tail = (b'</rdf:Bag></photoshop:DocumentAncestors>\n</rdf:Description>\n</rdf:RDF>\n'
            b'</x:xmpmeta>\n<?xpacket end="w"?>')
    rng = random.Random(1)
    ids, total = [], len(head) + len(tail)
    while total < size:
        line = b'<rdf:li>xmp.did:%s</rdf:li>\n' % str(uuid.UUID(int=rng.getrandbits(128))).encode()
        ids.append(line)
        total += len(line)
    return head + b''.join(ids) + tail, len(ids)


def main():
    size = int(float(sys.argv[1]) * 1e6)
    language = sys.argv[3].encode() if len(sys.argv) > 3 else b''
    width, height = 640, 427
    rng = random.Random(2)
    rows = b''.join(b'\0' + bytes(rng.randrange(256) for _ in range(width * 3))
                    for _ in range(height))
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    xmp, ids = packet(size)
    text = b'XML:com.adobe.xmp\0\1\0' + language + b'\0\0' + zlib.compress(xmp, 9)
    with open(sys.argv[2], 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'iTXt', text) +
                  chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
    print(ids)


main()
