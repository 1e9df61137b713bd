#!/usr/bin/env python3
"""Cuts the HEVC units of a HEIC file's primary image into an Annex B
stream: the VPS, SPS and PPS of its decoder configuration (hvcC), then the
start of its first slice segment (256 bytes unless told: enough for every
header reader).

    heic-units.py IMAGE.heic OUT.hevc [SLICE_BYTES]
"""
import struct
import sys

SLICE_BYTES = 256


def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        yield kind.decode("latin-1"), pos + header, pos + size
        pos += size


def child(data, start, end, kind):
    for k, s, e in boxes(data, start, end):
        if k == kind:
            return s, e
    sys.exit("no %s box" % kind)


def uint(data, pos, size):
    return int.from_bytes(data[pos:pos + size], "big") if size else 0


def primary_item_data(data, meta_start, meta_end):
    s, _ = child(data, meta_start, meta_end, "pitm")
    version = data[s]
    primary = uint(data, s + 4, 2 if version == 0 else 4)
    s, _ = child(data, meta_start, meta_end, "iloc")
    version = data[s]
    offset_size, length_size = data[s + 4] >> 4, data[s + 4] & 15
    base_size, index_size = data[s + 5] >> 4, data[s + 5] & 15
    pos = s + 6
    id_size = 2 if version < 2 else 4
    count = uint(data, pos, id_size)
    pos += id_size
    for _ in range(count):
        item = uint(data, pos, id_size)
        pos += id_size
        if version in (1, 2):
            pos += 2
        pos += 2  # data_reference_index
        base = uint(data, pos, base_size)
        pos += base_size
        extents = uint(data, pos, 2)
        pos += 2
        chunks = []
        for _ in range(extents):
            if version in (1, 2):
                pos += index_size
            offset = uint(data, pos, offset_size)
            pos += offset_size
            length = uint(data, pos, length_size)
            pos += length_size
            chunks.append(data[base + offset:base + offset + length])
        if item == primary:
            return b"".join(chunks)
    sys.exit("no location for the primary item")


def main():
    data = open(sys.argv[1], "rb").read()
    meta_start, meta_end = child(data, 0, len(data), "meta")
    meta_start += 4  # version and flags
    iprp = child(data, meta_start, meta_end, "iprp")
    ipco = child(data, iprp[0], iprp[1], "ipco")
    hvcc_start, _ = child(data, ipco[0], ipco[1], "hvcC")
    length_size = (data[hvcc_start + 21] & 3) + 1
    units = []
    pos = hvcc_start + 23
    for _ in range(data[hvcc_start + 22]):
        count = uint(data, pos + 1, 2)
        pos += 3
        for _ in range(count):
            size = uint(data, pos, 2)
            units.append(data[pos + 2:pos + 2 + size])
            pos += 2 + size
    item = primary_item_data(data, meta_start, meta_end)
    size = uint(item, 0, length_size)
    slice_bytes = int(sys.argv[3]) if len(sys.argv) > 3 else SLICE_BYTES
    units.append(item[length_size:length_size + min(size, slice_bytes)])
    with open(sys.argv[2], "wb") as out:
        for unit in units:
            out.write(b"\x00\x00\x00\x01" + unit)


main()
