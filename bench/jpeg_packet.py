#!/usr/bin/env python3
"""Writes a JPEG whose XMP is too large for one segment, as editors store it: a main packet
(a title, a creator, a rating, its toolkit, and xmpNote:HasExtendedXMP, the MD5 of the rest) and
the extended XMP in APP1 segments of its own, of the layout asked for, to the size asked for:

    ancestors  Photoshop's DocumentAncestors (a list of ids)
    items      one-letter dc:subject items
    namespace  properties of a namespace of an editor's own, each of another name
    history    xmpMM:History structures of one field

    bench/jpeg_packet.py LAYOUT MEGABYTES IN.jpg OUT.jpg

The segments go after IN's APP0 and APP1 (Exif) segments. Prints the number of entries."""
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xmp_layouts  # noqa: E402

HEAD = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.6-c140">'
        b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">')
TAIL = b'</rdf:RDF></x:xmpmeta>'

def segment(marker, data):
    return struct.pack('>BBH', 0xFF, marker, len(data) + 2) + data


def main():
    layout, size = sys.argv[1], int(float(sys.argv[2]) * 1e6)
    rest, count = xmp_layouts.description(layout, size)
    guid = hashlib.md5(rest).hexdigest().upper().encode()
    main_packet = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>' + HEAD +
                   b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"'
                   b' xmlns:xmp="http://ns.adobe.com/xap/1.0/"'
                   b' xmlns:xmpNote="http://ns.adobe.com/xmp/note/" xmpNote:HasExtendedXMP="' +
                   guid + b'"><dc:title><rdf:Alt><rdf:li xml:lang="x-default">Harbour at dusk'
                   b'</rdf:li></rdf:Alt></dc:title><dc:creator><rdf:Seq><rdf:li>Ann Example'
                   b'</rdf:li></rdf:Seq></dc:creator><xmp:Rating>4</xmp:Rating>'
                   b'</rdf:Description>' + TAIL + b'<?xpacket end="w"?>')
    segments = segment(0xE1, b'http://ns.adobe.com/xap/1.0/\0' + main_packet)
    signature = b'http://ns.adobe.com/xmp/extension/\0' + guid + struct.pack('>I', len(rest))
    piece = 65000
    for at in range(0, len(rest), piece):
        segments += segment(0xE1, signature + struct.pack('>I', at) + rest[at:at + piece])
    jpeg = open(sys.argv[3], 'rb').read()
    at = 2
    while jpeg[at + 1] in (0xE0, 0xE1) and jpeg[at + 4:at + 8] in (b'JFIF', b'Exif'):
        at += 2 + struct.unpack('>H', jpeg[at + 2:at + 4])[0]
    with open(sys.argv[4], 'wb') as out:
        out.write(jpeg[:at] + segments + jpeg[at:])
    print(count)


main()
