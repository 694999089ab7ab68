"""Checks that a file is a real PNG picture with something drawn on it.

    png_check.py PICTURE [R,G,B MIN]

Parses the signature and the chunks (IHDR, IDAT, IEND, each with its CRC),
inflates and unfilters the scanlines of an 8-bit grey, RGB or RGBA image,
and checks that the pixels are not all one colour. With R,G,B and MIN, at
least MIN pixels must have that colour (the colour of the drawn data).
Prints "width height colours" and exits 0 when all holds, else prints why
and exits 1.
"""
import struct
import sys
import zlib


def fail(why):
    print(why)
    sys.exit(1)


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        fail('no PNG signature')
    pos, chunks = 8, []
    while pos < len(data):
        if pos + 8 > len(data):
            fail('truncated chunk header')
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xffffffff != crc:
            fail('bad CRC in chunk %r' % kind)
        chunks.append((kind, body))
        pos += 12 + length
        if kind == b'IEND':
            break
    if not chunks or chunks[0][0] != b'IHDR' or chunks[-1][0] != b'IEND':
        fail('chunks do not run from IHDR to IEND')
    width, height, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
    channels = {0: 1, 2: 3, 6: 4}.get(ctype)
    if depth != 8 or channels is None or interlace != 0:
        fail('unsupported PNG: depth %d colour type %d interlace %d' % (depth, ctype, interlace))
    raw = zlib.decompress(b''.join(body for kind, body in chunks if kind == b'IDAT'))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        fail('image data has %d bytes, not %d' % (len(raw), height * (stride + 1)))
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 0xff
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xff
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xff
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xff
            elif ftype != 0:
                fail('unknown filter type %d' % ftype)
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def main():
    if len(sys.argv) not in (2, 4):
        fail(__doc__)
    width, height, channels, rows = read_png(sys.argv[1])
    counts = {}
    for row in rows:
        for x in range(width):
            px = row[x * channels:x * channels + min(channels, 3)]
            counts[px] = counts.get(px, 0) + 1
    if width < 100 or height < 100:
        fail('picture of %d x %d is too small' % (width, height))
    if len(counts) < 2:
        fail('every pixel has the same colour')
    if len(sys.argv) == 4:
        want = bytes(int(v) for v in sys.argv[2].split(','))
        if channels == 1:
            want = want[:1]
        have = counts.get(want, 0)
        if have < int(sys.argv[3]):
            fail('%d pixels of colour %s, fewer than %s' % (have, sys.argv[2], sys.argv[3]))
    print(width, height, len(counts))


main()
