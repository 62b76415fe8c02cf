// Where the long tasks of a streamed answer go: streams the benchmark's
// answer (streamScenario.mjs) under Chromium's tracing and sampling
// profiler, and prints, for the longest tasks of the main thread, what the
// renderer did in them (script, style, layout, paint, collection) and the
// functions with the most self and total time. A development aid, not part
// of the test run.
// Usage: node browser-tests/streamProfile.mjs [MiB] [tasks]
import { startHarness } from "./harness.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { openStreamingTurn, streamAnswer } from "./streamScenario.mjs";

enterLoopbackNamespace();

const ANSWER_CHARS = Number(process.argv[2] ?? 5) * 1024 * 1024;
const SHOWN_TASKS = Number(process.argv[3] ?? 5);
const DELTA_CHARS = 64 * 1024;
const CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "v8",
  "v8.execute",
  "blink",
  "toplevel",
];

const where = (frame) => {
  const file = frame.url ? frame.url.split("/").pop() : "";
  return `${frame.functionName || "(anonymous)"} ${file}:${frame.lineNumber + 1}:${frame.columnNumber + 1}`;
};

// Each sample of the profile with its time (µs on the trace's clock) and its
// stack, leaf first.
function samplesOf(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const out = [];
  let at = profile.startTime;
  profile.samples.forEach((id, i) => {
    at += profile.timeDeltas[i];
    const stack = [];
    for (let n = id; n !== undefined; n = parent.get(n)) stack.push(where(byId.get(n).callFrame));
    out.push({ at, ms: (profile.timeDeltas[i + 1] ?? 0) / 1000, stack });
  });
  return out;
}

const top = (map, n) => [...map.entries()].sort((a, b) => b[1] - a[1]).slice(0, n);

// Self time by event name of the trace's events on `tid` inside [from, to].
function eventBreakdown(events, tid, from, to) {
  const inside = events
    .filter((e) => e.tid === tid && e.ph === "X" && e.ts >= from && e.ts + (e.dur ?? 0) <= to)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const stack = [];
  for (const e of inside) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur);
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur);
    stack.push(e);
  }
  return new Map([...self].map(([k, v]) => [k, v / 1000]));
}

const harness = await startHarness();
try {
  const { page, context } = await openStreamingTurn(harness);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await harness.browser.startTracing(page, { categories: CATEGORIES });
  await cdp.send("Profiler.start");
  const streamed = await streamAnswer(page, DELTA_CHARS, ANSWER_CHARS);
  const { profile } = await cdp.send("Profiler.stop");
  const trace = JSON.parse((await harness.browser.stopTracing()).toString("utf8"));
  await context.close();

  const events = trace.traceEvents ?? trace;
  const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const tasks = events
    .filter((e) => e.tid === main.tid && e.pid === main.pid && e.ph === "X" && e.name === "RunTask" && e.dur > 50000)
    .sort((a, b) => b.dur - a.dur);
  const samples = samplesOf(profile);
  console.log(
    `${streamed.deltas} deltas, shown after ${streamed.shownAfterMs} ms; ${tasks.length} tasks over 50 ms: ` +
      tasks
        .map((t) => (t.dur / 1000).toFixed(0))
        .slice(0, 30)
        .join(", "),
  );
  const allSelf = new Map();
  const allTotal = new Map();
  for (const [rank, task] of tasks.entries()) {
    const from = task.ts;
    const to = task.ts + task.dur;
    const self = new Map();
    const total = new Map();
    for (const s of samples) {
      if (s.at < from || s.at > to) continue;
      for (const map of [self, allSelf]) map.set(s.stack[0], (map.get(s.stack[0]) ?? 0) + s.ms);
      for (const name of new Set(s.stack))
        for (const map of [total, allTotal]) map.set(name, (map.get(name) ?? 0) + s.ms);
    }
    if (rank >= SHOWN_TASKS) continue;
    console.log(`\ntask of ${(task.dur / 1000).toFixed(1)} ms at ${((from - tasks[0].ts) / 1000).toFixed(0)} ms:`);
    for (const [name, ms] of top(eventBreakdown(events, main.tid, from, to), 12))
      console.log(`  ${ms.toFixed(1).padStart(8)} ms  [${name}]`);
    console.log("  self:");
    for (const [name, ms] of top(self, 12)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
    console.log("  total:");
    for (const [name, ms] of top(total, 20)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
  }
  console.log("\nall long tasks, self:");
  for (const [name, ms] of top(allSelf, 20)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
  console.log("all long tasks, total:");
  for (const [name, ms] of top(allTotal, 30)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
} finally {
  await harness.close();
}
