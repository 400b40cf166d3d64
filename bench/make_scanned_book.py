#!/usr/bin/env python3
"""A scanned book for render_bench: one grey JPEG laid on every page of an
N-page PDF, each page with its own copy of the image (as a scanner's PDF holds
one picture a page), at the given resolution.

    python3 bench/make_scanned_book.py PAGE.jpg PAGES OUT.pdf [DPI]
"""
import struct
import sys


def jpeg_size(jpg):
    i = 2
    while i + 9 < len(jpg):
        marker, length = jpg[i + 1], struct.unpack('>H', jpg[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack('>HH', jpg[i + 5:i + 9])
            return w, h
        i += 2 + length
    sys.exit('no frame header in the JPEG')


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    jpg = open(sys.argv[1], 'rb').read()
    pages = int(sys.argv[2])
    dpi = float(sys.argv[4]) if len(sys.argv) == 5 else 225.0
    w, h = jpeg_size(jpg)
    pw, ph = w * 72 / dpi, h * 72 / dpi
    objs = [None, None]  # catalog, page tree
    kids = []
    for _ in range(pages):
        objs.append(b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray '
                    b'/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n' % (w, h, len(jpg))
                    + jpg + b'\nendstream')
        image = len(objs)
        content = b'q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q' % (pw, ph)
        objs.append(b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream')
        objs.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] '
                    b'/Resources << /XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>'
                    % (pw, ph, image, len(objs)))
        kids.append(len(objs))
    objs[0] = b'<< /Type /Catalog /Pages 2 0 R >>'
    objs[1] = b'<< /Type /Pages /Kids [%s] /Count %d >>' % (b' '.join(b'%d 0 R' % k for k in kids), pages)
    out = bytearray(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')
    offsets = []
    for n, body in enumerate(objs, start=1):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % n + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
    for offset in offsets:
        out += b'%010d 00000 n \n' % offset
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, xref)
    open(sys.argv[3], 'wb').write(out)


if __name__ == '__main__':
    main()
