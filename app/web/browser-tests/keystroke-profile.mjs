// Where one keystroke's time goes in the editor benchmark's document: each
// key from its event to the painted frame after it, under Chromium's tracer
// (the main thread's events by name, event dispatch by event type) and its
// sampling profiler (script functions). A development aid, not part of the
// test run.
// Usage: TAVOLEN_NO_MINIFY=1 node browser-tests/keystroke-profile.mjs [keys]
// For experiments: TAVOLEN_DOC_BYTES cuts the document short,
// TAVOLEN_PROFILE_SETUP is a script run before the page boots and
// TAVOLEN_PROFILE_AFTER one run once the document is rendered,
// TAVOLEN_TRACE_CATEGORIES adds trace categories and TAVOLEN_KEY_TREE=1
// prints the last key's events nested.
import { rm } from "node:fs/promises";
import { startHarness } from "./harness.mjs";
import { buildEditorPage } from "./editor.mjs";
import { mixedDocument } from "./editorDocument.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { placeCaretAndTimeKeys } from "./keystrokeProbe.mjs";
import { summarise, top } from "./cpuProfile.mjs";

enterLoopbackNamespace();

const keys = Math.max(1, Number(process.argv[2] ?? 20));
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const root = await buildEditorPage();
const harness = await startHarness({ root });
try {
  const setup = `window.__EDITOR_SETUP__ = { value: "" };` + (process.env.TAVOLEN_PROFILE_SETUP ?? "");
  const { page, context } = await harness.openPage(setup, {
    waitFor: ".vq-editor-page",
  });
  const doc = mixedDocument();
  const wanted = Number(process.env.TAVOLEN_DOC_BYTES ?? doc.length);
  await page.evaluate(
    (value) => window.__EDITOR__.setValue(value),
    doc.slice(0, doc.indexOf("\n\n", wanted) < 0 ? doc.length : doc.indexOf("\n\n", wanted)),
  );
  await page.waitForSelector(".vq-editor-page:not([aria-busy])");
  if (process.env.TAVOLEN_PROFILE_AFTER) await page.evaluate(process.env.TAVOLEN_PROFILE_AFTER);
  // The benchmark's caret and its measure: keydown to the frame after it.
  await placeCaretAndTimeKeys(page);
  const typeKeys = async () => {
    const from = await page.evaluate(() => window.__keys.length);
    for (let k = 0; k < keys; k++) {
      await page.keyboard.type("a");
      await page.waitForFunction((n) => window.__keys.length > n, from + k);
    }
    return page.evaluate((n) => window.__keys.slice(n), from);
  };
  // Warm up (and let the first commit after the render run).
  await typeKeys();
  await page.evaluate(() => window.__EDITOR__.flush());

  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    categories: ["devtools.timeline", process.env.TAVOLEN_TRACE_CATEGORIES].filter(Boolean).join(","),
    transferMode: "ReportEvents",
  });
  const traced = await typeKeys();
  await cdp.send("Tracing.end");
  await done;
  console.log(`== ${keys} keys traced: median ${median(traced).toFixed(1)} ms, [${traced.map((t) => t.toFixed(0))}]`);
  const sums = new Map();
  const add = (name, ms) => sums.set(name, (sums.get(name) ?? 0) + ms);
  for (const e of events) {
    if (e.ph !== "X" || !e.dur) continue;
    add(e.name, e.dur / 1000);
    if (e.name === "EventDispatch") add("  EventDispatch " + e.args?.data?.type, e.dur / 1000);
    if (e.name === "FunctionCall") add("  FunctionCall " + (e.args?.data?.functionName || "?"), e.dur / 1000);
  }
  // TAVOLEN_KEY_TREE=1: the main thread's events of the last key, nested.
  if (process.env.TAVOLEN_KEY_TREE) {
    const downs = events.filter((e) => e.name === "EventDispatch" && e.args?.data?.type === "keydown");
    const last = downs.at(-1);
    const spans = events
      .filter((e) => e.ph === "X" && e.tid === last.tid && e.ts >= last.ts && e.ts < last.ts + 30000 && e.dur >= 50)
      .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const open = [];
    for (const e of spans) {
      while (open.length && open.at(-1).ts + open.at(-1).dur <= e.ts) open.pop();
      const detail = e.args?.data?.type ?? e.args?.data?.functionName ?? "";
      const at = ((e.ts - last.ts) / 1000).toFixed(2).padStart(6);
      console.log(`${at} ${"  ".repeat(open.length)}${(e.dur / 1000).toFixed(2)} ${e.name} ${detail}`);
      open.push(e);
    }
  }
  console.log(" per key (ms):");
  for (const [event, ms] of top(sums, 40)) console.log(`  ${(ms / keys).toFixed(2).padStart(7)}  ${event}`);

  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 50 });
  await cdp.send("Profiler.start");
  const sampled = await typeKeys();
  const { profile } = await cdp.send("Profiler.stop");
  console.log(`== ${keys} keys sampled: median ${median(sampled).toFixed(1)} ms`);
  const { self, total } = summarise(profile);
  console.log(" self per key (ms):");
  for (const [fn, ms] of top(self, 20)) console.log(`  ${(ms / keys).toFixed(2).padStart(7)}  ${fn}`);
  console.log(" total per key (ms):");
  for (const [fn, ms] of top(total, 40)) console.log(`  ${(ms / keys).toFixed(2).padStart(7)}  ${fn}`);
  await context.close();
} finally {
  await harness.close();
  await rm(root, { recursive: true, force: true });
}
