#!/usr/bin/env python3
"""Lists the structure of an HEVC Annex B stream, read here independently of
the decoder: one line per NAL unit ("nal TYPE LAYER TEMPORAL_ID"), and after
each SEI unit one line per message ("sei PAYLOAD_TYPE PAYLOAD_SIZE").

    list-units.py STREAM.hevc > STREAM.units
"""
import sys


def units(stream):
    starts = []
    i = 0
    while True:
        i = stream.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    for k, begin in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        unit = stream[begin:end]
        # A zero byte before the next start code belongs to that start code.
        while k + 1 < len(starts) and unit.endswith(b"\x00"):
            unit = unit[:-1]
        yield unit


def rbsp(unit):
    out = bytearray()
    zeros = 0
    for byte in unit:
        if zeros == 2 and byte == 3:
            zeros = 0
            continue
        out.append(byte)
        zeros = zeros + 1 if byte == 0 else 0
    return bytes(out)


def byte_sum(data, pos):
    value = 0
    while data[pos] == 0xFF:
        value += 255
        pos += 1
    return value + data[pos], pos + 1


def sei_messages(payload):
    pos = 0
    # Messages follow one another until only the stop byte 0x80 is left.
    while pos < len(payload) and payload[pos:] != b"\x80":
        ptype, pos = byte_sum(payload, pos)
        psize, pos = byte_sum(payload, pos)
        yield ptype, psize
        pos += psize


def main():
    with open(sys.argv[1], "rb") as f:
        stream = f.read()
    for unit in units(stream):
        nal_type = (unit[0] >> 1) & 0x3F
        layer = ((unit[0] & 1) << 5) | (unit[1] >> 3)
        print(f"nal {nal_type} {layer} {(unit[1] & 7) - 1}")
        if nal_type in (39, 40):
            for ptype, psize in sei_messages(rbsp(unit)[2:]):
                print(f"sei {ptype} {psize}")


main()
