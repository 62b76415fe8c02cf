#!/usr/bin/env python3
"""Times the headless core host (tavolen-core) over the agent tree.

1. Boot: from starting the host to its answer to the first request, with a
   roster of 500 finished and 50 running agents (each with its mailbox) beside
   an empty roster. Target: at most 1.5 times the empty boot (median).
2. "tasks/list" (a page of 10 out of 1,000 agents) beside "config/get" on the
   same host. Target: at most 2 times (median).

Usage: tools/bench/agent_tree_bench.py [path to tavolen-core] [boots] [requests]
Exits 1 when a target is missed.
"""
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Host:
    def __init__(self, binary, data_dir, agent_base):
        env = dict(os.environ)
        env["TAVOLEN_AGENT_BASE_DIR"] = agent_base
        env["HOME"] = os.path.join(os.path.dirname(data_dir), "home")
        self.started = time.perf_counter()
        self.process = subprocess.Popen(
            [binary, "--data-dir", data_dir],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.pending = b""
        self.next_id = 1

    def request(self, method, params=None):
        message = {"id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.next_id += 1
        self.process.stdin.write(frame(message))
        self.process.stdin.flush()
        while True:
            reply = self._read_frame()
            if "id" in reply:
                return reply

    def _read_frame(self):
        while b"\r\n\r\n" not in self.pending:
            self.pending += self._chunk()
        header, rest = self.pending.split(b"\r\n\r\n", 1)
        length = int(header.split(b":")[1])
        while len(rest) < length:
            rest += self._chunk()
        self.pending = rest[length:]
        return json.loads(rest[:length])

    def _chunk(self):
        data = os.read(self.process.stdout.fileno(), 65536)
        if not data:
            raise RuntimeError("the host closed its output")
        return data

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def fresh_data_dir(binary, root):
    """A data directory whose database the host has created."""
    data_dir = os.path.join(root, "data")
    host = Host(binary, data_dir, os.path.join(root, "agents"))
    host.request("config/get", {"key": "theme"})
    host.close()
    return data_dir


def seed(root, data_dir, finished, running, chat_root="agent:root:th_bench"):
    db = sqlite3.connect(os.path.join(data_dir, "tavolen.db"))
    rows = [(chat_root, None, "visible", "running", "chat", "th_bench", 1, None, None)]
    for i in range(finished + running):
        status = "done" if i < finished else "running"
        rows.append((f"agent:bench-{i:05d}", chat_root, "visible", status, "bench",
                     f"bench-{i:05d}", 100 + i, None, None))
    db.executemany(
        "INSERT OR REPLACE INTO running_agents "
        "(id, parent_id, visibility, status, label, thread_id, created_at, token_cap, flavor) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)", rows)
    db.commit()
    db.close()
    tasks = os.path.join(root, "agents", "acp", "tasks")
    for _, _, _, status, _, key, _, _, _ in rows[1:]:
        os.makedirs(os.path.join(tasks, key), exist_ok=True)
        state = "completed" if status == "done" else "working"
        with open(os.path.join(tasks, key, "status.md"), "w") as out:
            out.write(f"---\nstate: {state}\n---\n- 2026-01-01T00:00:00Z {state}: seeded\n")
        if status == "done":
            with open(os.path.join(tasks, key, "result.md"), "w") as out:
                out.write("result\n")


def boot_times(binary, finished, running, boots):
    times = []
    for _ in range(boots):
        with tempfile.TemporaryDirectory() as root:
            data_dir = fresh_data_dir(binary, root)
            if finished or running:
                seed(root, data_dir, finished, running)
            host = Host(binary, data_dir, os.path.join(root, "agents"))
            host.request("config/get", {"key": "theme"})
            times.append(time.perf_counter() - host.started)
            host.close()
    return times


def request_times(binary, requests):
    with tempfile.TemporaryDirectory() as root:
        data_dir = fresh_data_dir(binary, root)
        seed(root, data_dir, 500, 500)
        host = Host(binary, data_dir, os.path.join(root, "agents"))
        host.request("config/get", {"key": "theme"})
        listed = host.request("tasks/list", {"limit": 10})
        assert len(listed["result"]["agents"]) == 10, listed
        total = listed["result"]["total"]
        timings = {"tasks/list": [], "config/get": []}
        for _ in range(requests):
            for method, params in (("tasks/list", {"limit": 10}), ("config/get", {"key": "theme"})):
                began = time.perf_counter()
                host.request(method, params)
                timings[method].append(time.perf_counter() - began)
        host.close()
        return timings, total


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/tavolen-core"
    boots = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    requests = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    empty = statistics.median(boot_times(binary, 0, 0, boots))
    full = statistics.median(boot_times(binary, 500, 50, boots))
    print(f"boot, empty roster:              median {empty * 1000:8.1f} ms")
    print(f"boot, 500 finished + 50 running: median {full * 1000:8.1f} ms")
    boot_ratio = full / empty
    print(f"ratio {boot_ratio:.2f} (target <= 1.5): {'met' if boot_ratio <= 1.5 else 'MISSED'}")
    timings, total = request_times(binary, requests)
    listing = statistics.median(timings["tasks/list"])
    config = statistics.median(timings["config/get"])
    print(f"tasks/list (10 of {total}):     median {listing * 1e6:8.1f} us")
    print(f"config/get:                      median {config * 1e6:8.1f} us")
    list_ratio = listing / config
    print(f"ratio {list_ratio:.2f} (target <= 2): {'met' if list_ratio <= 2 else 'MISSED'}")
    return 0 if boot_ratio <= 1.5 and list_ratio <= 2 else 1


if __name__ == "__main__":
    sys.exit(main())
