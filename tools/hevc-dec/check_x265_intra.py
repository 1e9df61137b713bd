#!/usr/bin/env python3
"""Decodes x265 intra streams, made here from a real photo, with hevc-dec-tool
--output and compares the pictures with two independent decoders' output:
x265's own reconstruction (--recon) and libde265's dec265 (-o). Every
picture must also match its MD5 hash SEI and come out at the coded size,
cropped to the conformance window.

    check_x265_intra.py TOOL PHOTO.jpg

This x265 writes only the first half of each row's bytes in its --recon
file above 8 bits (its rows are as long in bytes as the picture is wide in
samples), so there the comparison with x265 covers those bytes and dec265
covers the whole picture.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_YUV = os.path.join(HERE, "..", "..", "hevc", "tests", "streams", "make-yuv.py")
FRAMES = 2

# dec265 aborts (std::bad_alloc) when it writes a 4:0:0 picture deeper than
# 8 bits that has a conformance window: those cases have no dec265 file.
DEC265_CANNOT_WRITE = "dec265 cannot write 4:0:0 pictures above 8 bits with a conformance window"

# name, chroma sampling, bit depth, size, x265 options. Every stream is
# intra only, without loop filters, with an MD5 hash per picture. x265 needs
# wavefronts for several slices per picture.
CASES = [
    ("420-8-ctb64", "i420", 8, "200x120", "--ctu 64 --no-wpp"),
    ("420-10-ctb32", "i420", 10, "192x128", "--ctu 32 --no-wpp"),
    ("420-12-ctb16", "i420", 12, "192x128", "--ctu 16 --no-wpp"),
    ("400-8-ctb16", "i400", 8, "192x128", "--ctu 16 --no-wpp"),
    ("400-10-ctb64", "i400", 10, "192x128", "--ctu 64 --no-wpp"),
    ("400-12-ctb32", "i400", 12, "192x128", "--ctu 32 --no-wpp"),
    ("422-8-ctb32", "i422", 8, "192x128", "--ctu 32 --no-wpp"),
    ("422-10-ctb16", "i422", 10, "192x128", "--ctu 16 --no-wpp"),
    ("422-12-ctb64", "i422", 12, "200x120", "--ctu 64 --no-wpp"),
    ("420-8-tskip", "i420", 8, "192x128", "--ctu 16 --tskip --no-wpp"),
    ("422-12-tskip", "i422", 12, "192x128", "--ctu 32 --tskip --no-wpp"),
    ("420-8-lossless", "i420", 8, "192x128", "--ctu 32 --lossless --no-wpp"),
    ("422-10-lossless", "i422", 10, "128x96", "--ctu 16 --lossless --no-wpp"),
    ("400-12-lossless", "i400", 12, "128x96", "--ctu 64 --lossless --no-wpp"),
    ("420-8-scaling", "i420", 8, "192x128", "--ctu 32 --scaling-list default --no-wpp"),
    ("422-10-scaling", "i422", 10, "192x128", "--ctu 16 --scaling-list default --no-wpp"),
    ("400-8-scaling", "i400", 8, "192x128", "--ctu 64 --scaling-list default --no-wpp"),
    ("420-8-constrained-intra", "i420", 8, "192x128", "--ctu 16 --constrained-intra --no-wpp"),
    ("420-8-wpp", "i420", 8, "192x128", "--ctu 16 --wpp"),
    ("422-12-wpp", "i422", 12, "192x128", "--ctu 32 --wpp"),
    ("420-8-slices", "i420", 8, "192x128", "--ctu 16 --wpp --slices 3"),
    ("400-10-slices", "i400", 10, "192x128", "--ctu 32 --wpp --slices 2"),
    ("420-8-window", "i420", 8, "202x114", "--ctu 32 --no-wpp"),
    ("422-10-window", "i422", 10, "202x117", "--ctu 16 --no-wpp"),
    ("400-8-window", "i400", 8, "203x117", "--ctu 64 --no-wpp"),
    ("400-12-window", "i400", 12, "203x117", "--ctu 32 --no-wpp"),
]


def plane_rows(width, height, csp, bytes_per_sample):
    """The row lengths in bytes of one picture of the file, plane by plane."""
    sub_x = 1 if csp == "i400" else 2
    sub_y = 2 if csp == "i420" else 1
    rows = [width * bytes_per_sample] * height
    if csp != "i400":
        rows += [width // sub_x * bytes_per_sample] * (height // sub_y) * 2
    return rows


def row_prefixes_differ(ours, recon, rows):
    """The first row (picture, byte offset in the file) where x265's half
    rows are not the first halves of ours, or None."""
    at_ours = at_recon = 0
    for picture in range(FRAMES):
        for length in rows:
            half = length // 2
            if ours[at_ours:at_ours + half] != recon[at_recon:at_recon + half]:
                return picture, at_ours
            at_ours += length
            at_recon += half
    if at_ours != len(ours) or at_recon != len(recon):
        return FRAMES, min(at_ours, len(ours))
    return None


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=120, **kwargs)


def check_case(tool, work, photo_ppm, case):
    name, csp, depth, size, options = case
    width, height = (int(v) for v in size.split("x"))
    source = os.path.join(work, f"{csp}-{depth}-{size}.yuv")
    if not os.path.exists(source):
        subprocess.run([sys.executable, MAKE_YUV, photo_ppm, str(width), str(height), str(FRAMES), csp,
                        str(depth), source], check=True)
    stream = os.path.join(work, name + ".hevc")
    recon = os.path.join(work, name + ".recon.yuv")
    encoded = run(["x265", "--input", source, "--input-res", size, "--fps", "25", "--input-csp", csp,
                   "--input-depth", str(depth), "-D", str(depth), "--frames", str(FRAMES), "--keyint", "1",
                   "--no-deblock", "--no-sao", "--hash", "1", "--frame-threads", "1", "--no-info",
                   "--log-level", "error", "--recon", recon, "-o", stream, *options.split()])
    if encoded.returncode != 0:
        return [f"x265 failed: {encoded.stderr.decode(errors='replace')}"]

    ours = os.path.join(work, name + ".yuv")
    decoded = run([tool, "--output", ours, stream], text=True)
    if decoded.returncode != 0:
        return [f"hevc-dec-tool exit {decoded.returncode}: {decoded.stdout[-2000:]}{decoded.stderr}"]
    lines = [json.loads(line) for line in decoded.stdout.splitlines()]
    failures = [f"error notice {line}" for line in lines if line.get("notice", 0) < 0 or "error" in line][:3]
    pictures = [line["picture"] for line in lines if "picture" in line]
    if len(pictures) != FRAMES:
        failures.append(f"{len(pictures)} pictures, expected {FRAMES}")
    for p in pictures:
        window = p["window"]
        shown = (p["width"] - window["left"] - window["right"], p["height"] - window["top"] - window["bottom"])
        if shown != (width, height) or p["bitDepth"] != depth or p["hash"] != "match":
            failures.append(f"picture {p['decodeNumber']}: {shown[0]}x{shown[1]} at {p['bitDepth']} bits, "
                            f"hash {p['hash']}; expected {size} at {depth} bits, hash match")

    with open(ours, "rb") as f:
        our_bytes = f.read()
    bytes_per_sample = 1 if depth == 8 else 2
    rows = plane_rows(width, height, csp, bytes_per_sample)
    if len(our_bytes) != FRAMES * sum(rows):
        failures.append(f"{len(our_bytes)} bytes written, expected {FRAMES * sum(rows)}")

    with open(recon, "rb") as f:
        recon_bytes = f.read()
    if depth == 8:
        if our_bytes != recon_bytes:
            failures.append(f"differs from x265's --recon at byte {first_difference(our_bytes, recon_bytes)}")
    else:
        differs = row_prefixes_differ(our_bytes, recon_bytes, rows)
        if differs is not None:
            failures.append(f"differs from x265's --recon (half rows) in picture {differs[0]}, "
                            f"row at byte {differs[1]}")

    # x265 codes a size that is not a multiple of 8 with a conformance window.
    if csp == "i400" and depth > 8 and (width % 8 or height % 8):
        print(f"{name}: {DEC265_CANNOT_WRITE}; compared with x265 and the hash SEI only")
    else:
        theirs = os.path.join(work, name + ".dec265.yuv")
        dec265 = run(["libde265-dec265", "-q", "-c", "-t", "0", "-o", theirs, stream])
        if dec265.returncode != 0:
            failures.append(f"dec265 failed: {dec265.stderr.decode(errors='replace')}")
        else:
            with open(theirs, "rb") as f:
                their_bytes = f.read()
            if our_bytes != their_bytes:
                failures.append(f"differs from dec265's output at byte {first_difference(our_bytes, their_bytes)}")
    return failures


def main():
    tool, photo = sys.argv[1], sys.argv[2]
    if not os.path.exists(photo):
        sys.exit(f"{photo} is missing: run tools/fetch-sample-photos build/sample-photos")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        photo_ppm = os.path.join(work, "photo.ppm")
        subprocess.run(["convert", photo, photo_ppm], check=True)
        for case in CASES:
            failures += [f"{case[0]}: {text}" for text in check_case(tool, work, photo_ppm, case)]
    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(CASES)} x265 intra streams decoded as x265 and dec265 decode them")


main()
