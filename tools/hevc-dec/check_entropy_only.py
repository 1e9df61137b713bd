#!/usr/bin/env python3
"""Runs hevc-dec-tool --entropy-only over the decoder's x265 test streams
(the ones streams.txt lists without a refusal code) and checks the listing:
at least one picture per stream, every CTU of every picture decoded, every
picture's slices reported done, and no notice that is an error.

    check_entropy_only.py TOOL STREAMS_FOLDER
"""
import json
import os
import subprocess
import sys


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    names = []
    with open(os.path.join(folder, "streams.txt")) as f:
        for words in (line.split() for line in f if line.strip() and not line.startswith("#")):
            if len(words) == 6:  # a seventh word is the code the stream is refused with
                names.append(words[0])
    failures = []
    for name in names:
        done = subprocess.run([tool, "--entropy-only", os.path.join(folder, name + ".hevc")],
                              capture_output=True, text=True)
        if done.returncode != 0:
            failures.append(f"{name}: exit {done.returncode}\n{done.stdout}{done.stderr}")
            continue
        lines = [json.loads(line) for line in done.stdout.splitlines()]
        pictures = [line["picture"] for line in lines if "picture" in line]
        if not pictures:
            failures.append(f"{name}: no pictures")
        for p in pictures:
            if p["missing"] != 0 or p["decoded"] != p["ctus"] or not p["slicesDone"] or p["refusedSegments"]:
                failures.append(f"{name}: {p}")
        errors = [line for line in lines if line.get("notice", 0) < 0]
        if errors:
            failures.append(f"{name}: {errors[:3]}")
    if not names:
        failures.append(f"no streams in {folder}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(names)} streams decoded to every CTU")


main()
