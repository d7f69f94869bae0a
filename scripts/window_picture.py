#!/usr/bin/env python3
"""Whether an X screen (Xvfb's -fbdir file, XWD) shows a picture (PNG, 8-bit
RGB as the game's --shot writes it) enlarged to fill the screen: each pixel
repeated where the screen is a whole multiple of the picture, else the
window's linear filter (the blend of the two nearest picture pixels across
and down, by distance in 256ths, rounded down).
  window_picture.py SCREEN.xwd PICTURE.png [TOLERANCE]
TOLERANCE (default 0) is the largest difference in any colour accepted.
Prints the largest difference and exits 1 when it is above the tolerance."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit(f'{path}: not a PNG')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, bits, colour, _, _, interlace = header
    if bits != 8 or colour != 2 or interlace:
        sys.exit(f'{path}: expected 8-bit RGB, not interlaced')
    raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up, corner = prev[i], prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def read_xwd(path):
    data = open(path, 'rb').read()
    h = struct.unpack('>25I', data[:100])
    header_size, width, height, byte_order, bits_per_pixel, bytes_per_line, colours = \
        h[0], h[4], h[5], h[7], h[11], h[12], h[19]
    if bits_per_pixel != 32:
        sys.exit(f'{path}: expected 32 bits a pixel')
    start = header_size + colours * 12
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        rgb = bytearray()
        for x in range(width):
            b, g, r = (line[4 * x], line[4 * x + 1], line[4 * x + 2]) if byte_order == 0 else \
                (line[4 * x + 3], line[4 * x + 2], line[4 * x + 1])
            rgb += bytes((r, g, b))
        rows.append(bytes(rgb))
    return width, height, rows


def taps(size, area, linear):
    """Each area pixel's two picture pixels and the weight of the second."""
    result = []
    for i in range(area):
        if not linear:
            result.append((i * size // area, i * size // area, 0))
            continue
        at = ((2 * i + 1) * size - area) * 256 // (2 * area)
        at = min(max(at, 0), (size - 1) * 256)
        near, weight = at // 256, at % 256
        result.append((near, near + 1 if weight else near, weight))
    return result


def enlarge(picture, width, height, screen_w, screen_h):
    linear = screen_w % width != 0 or screen_h % height != 0
    across, down = taps(width, screen_w, linear), taps(height, screen_h, linear)
    wide = []
    for row in picture:
        line = bytearray()
        for near, far, w in across:
            for c in range(3):
                line.append((row[3 * near + c] * (256 - w) + row[3 * far + c] * w) >> 8)
        wide.append(line)
    rows = []
    for near, far, w in down:
        a, b = wide[near], wide[far]
        rows.append(bytes((x * (256 - w) + y * w) >> 8 for x, y in zip(a, b)) if w else bytes(a))
    return rows


def main():
    screen_w, screen_h, screen = read_xwd(sys.argv[1])
    width, height, picture = read_png(sys.argv[2])
    tolerance = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    if screen_w * 3 != screen_h * 4:
        sys.exit(f'screen {screen_w}x{screen_h} is not 4:3')
    want = enlarge(picture, width, height, screen_w, screen_h)
    worst, where = 0, None
    for y in range(screen_h):
        if screen[y] == want[y]:
            continue
        for i, (a, b) in enumerate(zip(screen[y], want[y])):
            if abs(a - b) > worst:
                worst, where = abs(a - b), (i // 3, y)
    shown = f'the {width}x{height} picture filling the screen'
    if worst > tolerance:
        print(f'{shown}: pixel {where[0]},{where[1]} is off by {worst} (tolerance {tolerance})')
        sys.exit(1)
    print(f'{shown}, largest difference {worst}')


main()
