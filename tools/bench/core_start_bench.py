#!/usr/bin/env python3
"""Times the headless core host's start: from exec of tavolen-core to its
answer to "initialize", beside exec of `sqlite3 :memory: 'select 1'` to its
answer, both started and read by this script the same way, alternately.
The data directory is made once beforehand, so each start opens an existing
database as a user's does. Target: at most 2 times sqlite3 (median).

Usage: tools/bench/core_start_bench.py [path to tavolen-core] [runs]
Exits 1 when the target is missed.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 2.0


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def read_until(fd, done):
    """Reads from fd until done(bytes read) holds; the time it held, and the
    bytes read."""
    seen = b""
    while not done(seen):
        data = os.read(fd, 65536)
        if not data:
            raise RuntimeError("the program closed its output: %r" % seen[-200:])
        seen += data
    return time.perf_counter(), seen


def holds_one_frame(seen):
    """Whether a whole framed message has been read (the first the host
    writes is its answer to "initialize")."""
    header, found, body = seen.partition(b"\r\n\r\n")
    return bool(found) and len(body) >= int(header.split(b":")[1])


# The app's own greeting: with no client named, the host answers with an
# error, which would time a shorter path than a real start.
INITIALIZE = {"id": 1, "method": "initialize",
              "params": {"clientInfo": {"name": "core-start-bench", "version": "1"}}}


def answer_of(seen):
    """The JSON body of the one framed message in seen."""
    return json.loads(seen.partition(b"\r\n\r\n")[2])


def core_start(binary, data_dir, home):
    env = dict(os.environ, HOME=home)
    began = time.perf_counter()
    process = subprocess.Popen([binary, "--data-dir", data_dir], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    process.stdin.write(frame(INITIALIZE))
    process.stdin.flush()
    answered, seen = read_until(process.stdout.fileno(), holds_one_frame)
    process.stdin.close()
    process.wait(timeout=60)
    answer = answer_of(seen)
    if "result" not in answer:
        raise RuntimeError("initialize was not answered with a result: %r" % answer)
    return answered - began


def sqlite_start():
    began = time.perf_counter()
    process = subprocess.Popen(["sqlite3", ":memory:", "select 1"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    answered, _ = read_until(process.stdout.fileno(), lambda seen: seen.endswith(b"1\n"))
    process.wait(timeout=60)
    return answered - began


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/tavolen-core"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    with tempfile.TemporaryDirectory() as root:
        data_dir = os.path.join(root, "data")
        home = os.path.join(root, "home")
        os.makedirs(home)
        core_start(binary, data_dir, home)  # creates the database
        core, sqlite = [], []
        for _ in range(runs):
            core.append(core_start(binary, data_dir, home))
            sqlite.append(sqlite_start())
    core_ms = statistics.median(core) * 1000
    sqlite_ms = statistics.median(sqlite) * 1000
    ratio = core_ms / sqlite_ms
    print(f"tavolen-core to its answer to initialize: median {core_ms:7.2f} ms "
          f"(min {min(core) * 1000:.2f})")
    print(f"sqlite3 :memory: 'select 1':              median {sqlite_ms:7.2f} ms "
          f"(min {min(sqlite) * 1000:.2f})")
    print(f"ratio {ratio:.2f} (target <= {TARGET}): {'met' if ratio <= TARGET else 'MISSED'}")
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
