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
import random
import struct
import sys
import uuid

HEAD = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.6-c140">'
        b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">')
TAIL = b'</rdf:RDF></x:xmpmeta>'

LAYOUTS = {
    'ancestors': (b' xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"',
                  b'<photoshop:DocumentAncestors><rdf:Bag>\n',
                  b'</rdf:Bag></photoshop:DocumentAncestors>'),
    'items': (b' xmlns:dc="http://purl.org/dc/elements/1.1/"', b'<dc:subject><rdf:Bag>\n',
              b'</rdf:Bag></dc:subject>'),
    'namespace': (b' xmlns:studio="http://studio.example/ns/1.0/"', b'', b''),
    'history': (b' xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"'
                b' xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"',
                b'<xmpMM:History><rdf:Seq>\n', b'</rdf:Seq></xmpMM:History>'),
}


def entry(layout, i, rng):
    if layout == 'ancestors':
        return b'<rdf:li>xmp.did:%s</rdf:li>\n' % str(uuid.UUID(int=rng.getrandbits(128))).encode()
    if layout == 'items':
        return b'<rdf:li>%c</rdf:li>\n' % (97 + i % 26)
    if layout == 'namespace':
        return b'<studio:p%d>%d</studio:p%d>\n' % (i, i % 10, i)
    return b'<rdf:li stEvt:action="saved"/>\n'


def extended(layout, size):
    names, opening, closing = LAYOUTS[layout]
    head = HEAD + b'<rdf:Description rdf:about=""' + names + b'>' + opening
    tail = closing + b'</rdf:Description>' + TAIL
    rng = random.Random(1)
    entries, total = [], len(head) + len(tail)
    while total < size:
        entries.append(entry(layout, len(entries), rng))
        total += len(entries[-1])
    return head + b''.join(entries) + tail, len(entries)


def segment(marker, data):
    return struct.pack('>BBH', 0xFF, marker, len(data) + 2) + data


def main():
    layout, size = sys.argv[1], int(float(sys.argv[2]) * 1e6)
    rest, count = extended(layout, size)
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
