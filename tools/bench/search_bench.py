#!/usr/bin/env python3
"""Times a message search over a large data directory on the headless core
host (tavolen-core), and the requests sent while it runs.

1. Builds a data directory of about 500 MB under /tmp through the host
   itself: threads whose notices are 2.2 MB notes (each goes into the
   thread's transcript, the episodic memory and its full-text index).
2. Starts the host afresh on it and, in each round, sends "search/messages"
   for a phrase found in every note, then at once "auth/status" and
   "thread/list". Targets: "auth/status" answered within 50 ms of its
   sending while the search runs; the search answered within 2 s, with its
   results or with the error "search took too long".
3. Deletes the data directory.

Exits 1 when a target is missed. Build the plain flavour first
(scripts/build), which gives build/bin/tavolen-core.

Usage: tools/bench/search_bench.py [path to tavolen-core] [MB] [rounds]
"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

NOTE_BYTES = 2_200_000
QUICK_BOUND_S = 0.050
SEARCH_BOUND_S = 2.0
TOO_LONG = "search took too long"
PHRASES = ["quarterly harbour budget", "the review of the plan", "dawn shipment notes"]
WORDS = ("the quarterly harbour budget review plan team shipment dawn notes alpha beta "
         "market sales draft figures port crane cargo week meeting").split()


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Host:
    def __init__(self, binary, root):
        env = dict(os.environ)
        env["HOME"] = os.path.join(root, "home")
        env["TAVOLEN_AGENT_BASE_DIR"] = os.path.join(root, "agents")
        self.process = subprocess.Popen(
            [binary, "--data-dir", os.path.join(root, "data")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.pending = b""
        self.next_id = 1

    def send(self, method, params=None):
        message = {"id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.next_id += 1
        self.process.stdin.write(frame(message))
        self.process.stdin.flush()
        return message["id"]

    def request(self, method, params=None):
        sent = self.send(method, params)
        while True:
            reply = self.read_frame()
            if reply.get("id") == sent:
                return reply

    def read_frame(self):
        while b"\r\n\r\n" not in self.pending:
            self.pending += self._chunk()
        header, rest = self.pending.split(b"\r\n\r\n", 1)
        length = int(header.split(b":")[1])
        while len(rest) < length:
            rest += self._chunk()
        self.pending = rest[length:]
        return json.loads(rest[:length])

    def _chunk(self):
        data = os.read(self.process.stdout.fileno(), 1 << 20)
        if not data:
            raise RuntimeError("the host closed its output")
        return data

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=120)


def note(rng, index):
    """A 2.2 MB note of sentences of common words, each phrase in it often."""
    parts = ["Note %d." % index]
    size = 0
    while size < NOTE_BYTES:
        words = [rng.choice(WORDS) for _ in range(14)]
        if rng.random() < 0.1:
            words += rng.choice(PHRASES).split()
        sentence = " ".join(words).capitalize() + ". "
        parts.append(sentence)
        size += len(sentence)
    return "".join(parts)


def directory_bytes(path):
    total = 0
    for folder, _, files in os.walk(path):
        for name in files:
            try:
                total += os.lstat(os.path.join(folder, name)).st_size
            except OSError:
                pass
    return total


def build_data(binary, root, megabytes):
    rng = random.Random(7)
    host = Host(binary, root)
    data_dir = os.path.join(root, "data")
    started = time.perf_counter()
    notes = 0
    thread = None
    while directory_bytes(data_dir) < megabytes * 1_000_000:
        if notes % 20 == 0:
            reply = host.request("thread/start", {"title": "Notes %d" % (notes // 20)})
            thread = reply["result"]["threadId"]
        reply = host.request("thread/append_notice", {"threadId": thread, "text": note(rng, notes)})
        if "error" in reply:
            raise RuntimeError("append failed: %s" % reply["error"])
        notes += 1
    host.close()
    print("data directory: %.0f MB, %d notes of %.1f MB, built in %.0f s" % (
        directory_bytes(data_dir) / 1e6, notes, NOTE_BYTES / 1e6, time.perf_counter() - started))


def round_trip(host, phrase):
    """Sends the search, then the quick requests; times each reply from its own sending."""
    sent_at = {}
    search = host.send("search/messages", {"query": phrase})
    sent_at[search] = time.perf_counter()
    quick = {}
    for method in ("auth/status", "thread/list"):
        quick[host.send(method, None if method == "auth/status" else {})] = method
        sent_at[max(quick)] = time.perf_counter()
    answered = {}
    order = []
    while len(answered) < 1 + len(quick):
        reply = host.read_frame()
        if "id" not in reply:
            continue
        answered[reply["id"]] = (time.perf_counter() - sent_at[reply["id"]], reply)
        order.append(reply["id"])
    auth = next(i for i, m in quick.items() if m == "auth/status")
    return {
        "search_s": answered[search][0],
        "search_reply": answered[search][1],
        "auth_s": answered[auth][0],
        "list_s": answered[max(quick)][0],
        "auth_before_search": order.index(auth) < order.index(search),
    }


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/tavolen-core"
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    root = tempfile.mkdtemp(prefix="tavolen-search-bench-", dir="/tmp")
    failures = []
    try:
        build_data(binary, root, megabytes)
        host = Host(binary, root)
        host.request("config/get", {"key": "theme"})  # booted
        results = []
        for index in range(rounds):
            phrase = PHRASES[index % len(PHRASES)]
            result = round_trip(host, phrase)
            reply = result["search_reply"]
            if "error" in reply:
                outcome = "error: %s" % reply["error"]["message"]
                if reply["error"]["message"] != TOO_LONG:
                    failures.append("search %r failed: %s" % (phrase, reply["error"]))
            else:
                outcome = "%d results" % len(reply["result"]["results"])
            print("round %d %-26r search %7.1f ms (%s); auth/status %6.1f ms%s; thread/list %6.1f ms" % (
                index + 1, phrase, result["search_s"] * 1e3, outcome, result["auth_s"] * 1e3,
                " (before the search's reply)" if result["auth_before_search"] else
                " (after the search's reply)", result["list_s"] * 1e3))
            if result["auth_s"] > QUICK_BOUND_S:
                failures.append("auth/status took %.1f ms" % (result["auth_s"] * 1e3))
            if result["search_s"] > SEARCH_BOUND_S:
                failures.append("the search answered after %.2f s" % result["search_s"])
            results.append(result)
        host.close()
        print("median: search %.1f ms, auth/status %.1f ms; worst: search %.1f ms, auth/status %.1f ms" % (
            statistics.median(r["search_s"] for r in results) * 1e3,
            statistics.median(r["auth_s"] for r in results) * 1e3,
            max(r["search_s"] for r in results) * 1e3,
            max(r["auth_s"] for r in results) * 1e3))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for failure in failures:
        print("MISSED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
