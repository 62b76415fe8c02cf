// Browser tests and benchmarks run in a network namespace of their own with
// only the loopback interface up, so nothing the page or Chromium does can
// reach any address but 127.0.0.1. The script re-runs itself inside one:
// `unshare -n` as root, `unshare -rn` (a user namespace) otherwise.
import { spawnSync } from "node:child_process";

const MARK = "TAVOLEN_LOOPBACK_ONLY";

export function enterLoopbackNamespace() {
  if (process.env[MARK] === "1") return;
  const unshare = process.getuid?.() === 0 ? ["-n"] : ["-rn"];
  const script = 'ip link set lo up && exec "$0" "$@"';
  const result = spawnSync("unshare", [...unshare, "sh", "-c", script, process.execPath, ...process.argv.slice(1)], {
    stdio: "inherit",
    env: { ...process.env, [MARK]: "1" },
  });
  if (result.error) {
    console.error("could not enter a loopback-only network namespace:", result.error.message);
    process.exit(1);
  }
  process.exit(result.status ?? 1);
}
