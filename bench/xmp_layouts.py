"""XMP packets of the layouts that cost the metadata tool most, to a size: imported by the
benchmarks that write them into files.

    packet(layout, size) -> (bytes, items)

layout: "ancestors" (Photoshop's DocumentAncestors ids, as it bloats files that took layers
from others), "letters" (one-letter dc:subject items), "namespace" (properties of a namespace
the tool does not know), "history" (xmpMM:History events of one field each). Each packet holds
a title and a creator beside them."""
import random
import uuid

NAMESPACES = {
    'ancestors': b' xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"',
    'letters': b'',
    'namespace': b' xmlns:studio="http://studio.example/ns/1.0/"',
    'history': (b' xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"'
                b' xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"'),
}
OPEN = {
    'ancestors': b'<photoshop:DocumentAncestors><rdf:Bag>\n',
    'letters': b'<dc:subject><rdf:Bag>\n',
    'namespace': b'',
    'history': b'<xmpMM:History><rdf:Seq>\n',
}
CLOSE = {
    'ancestors': b'</rdf:Bag></photoshop:DocumentAncestors>\n',
    'letters': b'</rdf:Bag></dc:subject>\n',
    'namespace': b'',
    'history': b'</rdf:Seq></xmpMM:History>\n',
}


def item(layout, i, rng):
    if layout == 'ancestors':
        return b'<rdf:li>xmp.did:%s</rdf:li>\n' % str(uuid.UUID(int=rng.getrandbits(128))).encode()
    if layout == 'letters':
        return b'<rdf:li>%c</rdf:li>\n' % (97 + i % 26)
    if layout == 'namespace':
        return b'<studio:p%d>v</studio:p%d>\n' % (i, i)
    return b'<rdf:li rdf:parseType="Resource"><stEvt:action>saved</stEvt:action></rdf:li>\n'


def packet(layout, size):
    head = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
            b'<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.6-c140">\n'
            b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
            b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"' +
            NAMESPACES[layout] + b'>\n'
            b'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Harbour at dusk</rdf:li></rdf:Alt>'
            b'</dc:title>\n<dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq>'
            b'</dc:creator>\n' + OPEN[layout])
    tail = CLOSE[layout] + b'</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end="w"?>'
    rng = random.Random(1)
    items, total = [], len(head) + len(tail)
    while total < size:
        line = item(layout, len(items), rng)
        items.append(line)
        total += len(line)
    return head + b''.join(items) + tail, len(items)
