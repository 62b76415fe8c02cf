// Where a sort click's time goes in the table benchmark's document: the
// click to the painted frame under Chromium's sampling profiler, with the
// renderer's style, layout and script time and the trace's main-thread
// events. A development aid, not part of the test run.
// Usage: TAVOLEN_NO_MINIFY=1 node browser-tests/table-profile.mjs
import { rm } from "node:fs/promises";
import { startHarness } from "./harness.mjs";
import { buildEditorPage } from "./editor.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { metrics, summarise, top } from "./cpuProfile.mjs";
import { tableDocument } from "./tableDocument.mjs";

enterLoopbackNamespace();

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The click to the frame after it, in ms (-1 when nothing was committed).
const sortOnce = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const changes = window.__EDITOR__.changes.length;
        const start = performance.now();
        document.querySelector(".vq-sort").click();
        requestAnimationFrame(() =>
          setTimeout(() => resolve(window.__EDITOR__.changes.length > changes ? performance.now() - start : -1)),
        );
      }),
  );

const root = await buildEditorPage();
const harness = await startHarness({ root });
try {
  const { page, context } = await harness.openPage(
    `window.__EDITOR_SETUP__ = ${JSON.stringify({ value: tableDocument() })};`,
    { waitFor: ".vq-editor-page .vq-sort" },
  );
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  for (let k = 0; k < 3; k++) await sortOnce(page);

  await cdp.send("Profiler.start");
  const before = await metrics(cdp);
  const wall = await sortOnce(page);
  const after = await metrics(cdp);
  const { profile } = await cdp.send("Profiler.stop");
  const spent = Object.fromEntries(Object.keys(after).map((k) => [k, (after[k] - before[k]).toFixed(1)]));
  console.log(`== sort: ${wall.toFixed(1)} ms; ${JSON.stringify(spent)}`);
  const { self, total } = summarise(profile);
  console.log(" self:");
  for (const [fn, ms] of top(self, 16)) console.log(`  ${ms.toFixed(1).padStart(7)}  ${fn}`);
  console.log(" total:");
  for (const [fn, ms] of top(total, 30)) console.log(`  ${ms.toFixed(1).padStart(7)}  ${fn}`);

  // Two more cycles under the tracer: each click's main-thread events by
  // name, the median over the clicks (the machine may be shared).
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const rounds = [];
  for (let k = 0; k < 6; k++) {
    events.length = 0;
    const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
    await cdp.send("Tracing.start", { categories: "devtools.timeline", transferMode: "ReportEvents" });
    const wall = await sortOnce(page);
    await cdp.send("Tracing.end");
    await done;
    const sums = new Map([["(click to frame)", wall]]);
    for (const e of events) {
      if (e.ph !== "X" || !e.dur) continue;
      sums.set(e.name, (sums.get(e.name) ?? 0) + e.dur / 1000);
      // The thread's own time too: on a busy machine the wall time includes
      // the waits for a core.
      if (e.tdur) sums.set(e.name + " (cpu)", (sums.get(e.name + " (cpu)") ?? 0) + e.tdur / 1000);
    }
    rounds.push(sums);
  }
  const names = new Set(rounds.flatMap((sums) => [...sums.keys()]));
  const medians = new Map([...names].map((name) => [name, median(rounds.map((sums) => sums.get(name) ?? 0))]));
  console.log(`== sort, ${rounds.length} clicks traced (median ms)`);
  for (const [event, ms] of top(medians, 20)) console.log(`  ${ms.toFixed(1).padStart(7)}  ${event}`);
  await context.close();
} finally {
  await harness.close();
  await rm(root, { recursive: true, force: true });
}
