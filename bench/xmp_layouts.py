"""XMP of the layouts that cost the metadata tool most, to a size: imported by the benchmarks that
write them into files.

    packet(layout, size) -> (bytes, items): a whole packet, a title and a creator beside them
    description(layout, size) -> (bytes, items): an x:xmpmeta of them alone (a JPEG's extended XMP)

layout: "ancestors" (Photoshop's DocumentAncestors ids, as it bloats files that took layers
from others), "items" (one-letter dc:subject items), "namespace" (properties of a namespace the
tool does not know, each of another name), "history" (xmpMM:History events of one field)."""
import random
import uuid

LAYOUTS = {
    'ancestors': (b' xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"',
                  b'<photoshop:DocumentAncestors><rdf:Bag>\n',
                  b'</rdf:Bag></photoshop:DocumentAncestors>\n'),
    'items': (b' xmlns:dc="http://purl.org/dc/elements/1.1/"', b'<dc:subject><rdf:Bag>\n',
              b'</rdf:Bag></dc:subject>\n'),
    'namespace': (b' xmlns:studio="http://studio.example/ns/1.0/"', b'', b''),
    'history': (b' xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"'
                b' xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"',
                b'<xmpMM:History><rdf:Seq>\n', b'</rdf:Seq></xmpMM:History>\n'),
}

XMPMETA = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.6-c140">\n'
           b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n')
END = b'</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>'
TITLED = (b' xmlns:dc="http://purl.org/dc/elements/1.1/">\n'
          b'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Harbour at dusk</rdf:li></rdf:Alt>'
          b'</dc:title>\n<dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq>'
          b'</dc:creator>\n')


def item(layout, i, rng):
    if layout == 'ancestors':
        return b'<rdf:li>xmp.did:%s</rdf:li>\n' % str(uuid.UUID(int=rng.getrandbits(128))).encode()
    if layout == 'items':
        return b'<rdf:li>%c</rdf:li>\n' % (97 + i % 26)
    if layout == 'namespace':
        return b'<studio:p%d>v</studio:p%d>\n' % (i, i)
    return b'<rdf:li rdf:parseType="Resource"><stEvt:action>saved</stEvt:action></rdf:li>\n'


def filled(head, tail, layout, size):
    opening, closing = LAYOUTS[layout][1:]
    head, tail = head + opening, closing + tail
    rng = random.Random(1)
    items, total = [], len(head) + len(tail)
    while total < size:
        items.append(item(layout, len(items), rng))
        total += len(items[-1])
    return head + b''.join(items) + tail, len(items)


def packet(layout, size):
    names = LAYOUTS[layout][0].replace(b' xmlns:dc="http://purl.org/dc/elements/1.1/"', b'')
    head = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>\n' + XMPMETA +
            b'<rdf:Description rdf:about=""' + names + TITLED)
    return filled(head, END + b'\n<?xpacket end="w"?>', layout, size)


def description(layout, size):
    head = XMPMETA + b'<rdf:Description rdf:about=""' + LAYOUTS[layout][0] + b'>\n'
    return filled(head, END, layout, size)
