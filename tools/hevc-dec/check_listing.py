#!/usr/bin/env python3
"""Runs hevc-dec-tool over every stream of a folder made by
hevc/tests/streams/hash/make-hash-streams and checks its listing: the NAL
unit types and SEI messages against the stream's .units file, one picture
line per picture (the streams have one slice per picture), the SPS of a
headers-only run against streams.txt, and that no notice is an error.

    check_listing.py TOOL FOLDER
"""
import glob
import json
import os
import subprocess
import sys


def run(tool, stream, *flags):
    done = subprocess.run([tool, *flags, stream], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{stream} {flags}: exit {done.returncode}\n{done.stdout}{done.stderr}")
    return [json.loads(line) for line in done.stdout.splitlines()]


def structure(lines):
    out = []
    for line in lines:
        if "nal" not in line:
            continue
        out.append(f"nal {line['nal']}")
        for message in line.get("sei", []):
            out.append(f"sei {message['type']} {message['size']}")
    return out


def listed(units_file):
    out = []
    with open(units_file) as f:
        for words in (line.split() for line in f):
            out.append(" ".join(words[:2]) if words[0] == "nal" else " ".join(words))
    return out


def clean(picture):
    return picture["status"] == 8 and picture["hash"] == "off"


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    expected_sps = {}
    with open(os.path.join(folder, "streams.txt")) as f:
        for words in (line.split() for line in f if not line.startswith("#")):
            expected_sps[words[0]] = {"width": int(words[1]), "height": int(words[2]),
                                      "chroma": ["4:0:0", "4:2:0", "4:2:2"][int(words[3])],
                                      "bitDepthLuma": int(words[4])}
    failures = []
    streams = sorted(glob.glob(os.path.join(folder, "*.hevc")))
    for stream in streams:
        name = os.path.basename(stream)[:-5]
        # Raw payloads, so that each message lists its size in the stream.
        lines = run(tool, stream, "--no-hash-check")
        if structure(lines) != listed(stream[:-5] + ".units"):
            failures.append(f"{name}: units differ:\n{structure(lines)}")
        errors = [line for line in lines if line.get("notice", 0) < 0 or "error" in line]
        if errors:
            failures.append(f"{name}: {errors}")
        pictures = [line["picture"] for line in lines if "picture" in line]
        slices = sum(1 for entry in listed(stream[:-5] + ".units") if entry.startswith("nal ")
                     and int(entry.split()[1]) <= 21)
        if len(pictures) != slices or not all(clean(p) for p in pictures):
            failures.append(f"{name}: {len(pictures)} pictures for {slices} slices: {pictures}")
        parsed = run(tool, stream, "--parse-sei")  # and the hash check
        if [line["nal"] for line in parsed if "nal" in line] != [line["nal"] for line in lines if "nal" in line]:
            failures.append(f"{name}: --parse-sei reports other units")
        if name in expected_sps:
            sps = [line["sps"] for line in run(tool, stream, "--headers-only") if "sps" in line]
            got = [{key: s[key] for key in expected_sps[name]} for s in sps]
            if got != [expected_sps[name]]:
                failures.append(f"{name}: SPS {got}, expected {expected_sps[name]}")
    if not streams:
        failures.append(f"no streams in {folder}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(streams)} streams listed as expected")


main()
