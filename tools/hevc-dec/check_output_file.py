#!/usr/bin/env python3
"""Checks how hevc-dec-tool --output treats the files it is given: a new file
gets every picture; an existing file is left as it is unless --overwrite is
given; a path that cannot be written, a stream that cannot be read and a
command line that makes no sense fail before anything is written; a write
that fails ends the run with status 3 and says so.

    check_output_file.py TOOL STREAM.hevc PICTURE_BYTES

PICTURE_BYTES: the stream's bytes of output, all pictures together.
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    tool, stream, picture_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
    failures = []

    def run(*args):
        return subprocess.run([tool, *args], capture_output=True, text=True, timeout=60)

    def expect(what, done, status):
        if done.returncode != status:
            failures.append(f"{what}: exit {done.returncode}, expected {status}\n{done.stdout[-500:]}{done.stderr}")

    with tempfile.TemporaryDirectory() as work:
        fresh = os.path.join(work, "fresh.yuv")
        expect("a new file", run("--output", fresh, stream), 0)
        if not os.path.exists(fresh) or os.path.getsize(fresh) != picture_bytes:
            failures.append(f"a new file: {os.path.getsize(fresh) if os.path.exists(fresh) else 'no'} bytes, "
                            f"expected {picture_bytes}")

        kept = os.path.join(work, "kept.yuv")
        with open(kept, "wb") as f:
            f.write(b"keep me")
        done = run("--output", kept, stream)
        expect("an existing file", done, 1)
        if "exists" not in done.stderr or done.stdout:
            failures.append(f"an existing file: stdout {done.stdout[:200]!r}, stderr {done.stderr!r}")
        with open(kept, "rb") as f:
            if f.read() != b"keep me":
                failures.append("an existing file was changed without --overwrite")
        expect("--overwrite", run("--output", kept, "--overwrite", stream), 0)
        if os.path.getsize(kept) != picture_bytes:
            failures.append(f"--overwrite: {os.path.getsize(kept)} bytes, expected {picture_bytes}")

        # Nothing may be created when the run cannot start.
        for what, args in [("a missing folder", ["--output", os.path.join(work, "no", "such.yuv"), stream]),
                           ("a folder", ["--output", work, stream]),
                           ("an unreadable stream", ["--output", os.path.join(work, "a.yuv"),
                                                     os.path.join(work, "missing.hevc")]),
                           ("--overwrite alone", ["--overwrite", stream]),
                           ("--output without a name", [stream, "--output"]),
                           ("two outputs", ["--output", os.path.join(work, "b.yuv"), "--output",
                                            os.path.join(work, "c.yuv"), stream]),
                           ("--output with --entropy-only", ["--entropy-only", "--output",
                                                             os.path.join(work, "d.yuv"), stream]),
                           ("--output with --headers-only", ["--headers-only", "--output",
                                                             os.path.join(work, "e.yuv"), stream])]:
            before = sorted(os.listdir(work))
            expect(what, run(*args), 1)
            if sorted(os.listdir(work)) != before:
                failures.append(f"{what}: {sorted(set(os.listdir(work)) - set(before))} created")

    # A device that is always full: the first picture's write fails.
    if os.path.exists("/dev/full"):
        done = run("--output", "/dev/full", "--overwrite", stream)
        expect("a full device", done, 3)
        errors = [json.loads(line) for line in done.stdout.splitlines() if '"error"' in line]
        if not any(e.get("error") == "write" for e in errors):
            failures.append(f"a full device: no write error reported: {done.stdout[-500:]}")

    if failures:
        sys.exit("\n".join(failures))
    print("output files handled as expected")


main()
