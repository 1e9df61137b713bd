#!/usr/bin/env python3
"""Raw YUV frames for the encoder from a photograph (a binary PPM): a window
that pans across the photo and fades, so that the encoder finds motion and
weighted prediction to code.

    make-yuv.py PHOTO.ppm WIDTH HEIGHT FRAMES CSP DEPTH OUT.yuv

CSP is i400, i420, i422 or i444; DEPTH 8, 10 or 12 (little-endian words
above 8 bits, as x265 reads them).
"""
import struct
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("an 8-bit binary PPM is needed")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def main():
    photo, width, height, frames, csp, depth, out = sys.argv[1:]
    width, height, frames, depth = int(width), int(height), int(frames), int(depth)
    pw, ph, rgb = read_ppm(photo)
    scale = 1 << (depth - 8)
    sub_x = 1 if csp in ("i444", "i400") else 2
    sub_y = 2 if csp == "i420" else 1
    pack = (lambda v: bytes([v])) if depth == 8 else (lambda v: struct.pack("<H", v))
    with open(out, "wb") as f:
        for n in range(frames):
            x0 = min(pw - width, 3 * n)
            y0 = min(ph - height, 2 * n)
            fade = 1.0 - 0.04 * n
            ys, us, vs = [], [], []
            for y in range(height):
                row = []
                urow, vrow = [], []
                for x in range(width):
                    i = 3 * ((y0 + y) * pw + x0 + x)
                    r, g, b = (c * fade for c in rgb[i:i + 3])
                    row.append(16 + (65.7 * r + 129.1 * g + 25.1 * b) / 256)
                    urow.append(128 + (-37.9 * r - 74.5 * g + 112.4 * b) / 256)
                    vrow.append(128 + (112.4 * r - 94.1 * g - 18.3 * b) / 256)
                ys.append(row)
                us.append(urow)
                vs.append(vrow)
            f.write(b"".join(pack(round(v * scale)) for row in ys for v in row))
            if csp == "i400":
                continue
            for plane in (us, vs):
                for y in range(0, height, sub_y):
                    for x in range(0, width, sub_x):
                        total = sum(plane[y + dy][x + dx] for dy in range(sub_y) for dx in range(sub_x))
                        f.write(pack(round(total / (sub_x * sub_y) * scale)))


main()
