// Where the block editor's time goes on the benchmark's document: the first
// render, typing and one commit, each under Chromium's sampling profiler,
// with the renderer's style, layout and script time of each phase. A
// development aid, not part of the test run.
// Usage: TAVOLEN_NO_MINIFY=1 node browser-tests/editor-profile.mjs
import { rm } from "node:fs/promises";
import { startHarness } from "./harness.mjs";
import { buildEditorPage } from "./editor.mjs";
import { mixedDocument } from "./editorDocument.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { placeCaretMidPage } from "./keystrokeProbe.mjs";
import { metrics, summarise, top } from "./cpuProfile.mjs";

enterLoopbackNamespace();

async function phase(cdp, name, action) {
  await cdp.send("Profiler.start");
  const before = await metrics(cdp);
  const wall = await action();
  const after = await metrics(cdp);
  const { profile } = await cdp.send("Profiler.stop");
  const spent = Object.fromEntries(Object.keys(after).map((k) => [k, (after[k] - before[k]).toFixed(1)]));
  console.log(`== ${name}: ${wall !== undefined ? wall.toFixed(1) + " ms; " : ""}${JSON.stringify(spent)}`);
  const { self, total } = summarise(profile);
  console.log(" self:");
  for (const [fn, ms] of top(self, 14)) console.log(`  ${ms.toFixed(1).padStart(7)}  ${fn}`);
  console.log(" total:");
  for (const [fn, ms] of top(total, 22)) console.log(`  ${ms.toFixed(1).padStart(7)}  ${fn}`);
}

// The renderer's main-thread work of a phase by trace event, summed.
async function trace(cdp, name, action) {
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    // TAVOLEN_TRACE_CATEGORIES adds categories (e.g. "blink,editing") to
    // see inside the engine's own work.
    categories: ["devtools.timeline,blink.user_timing", process.env.TAVOLEN_TRACE_CATEGORIES].filter(Boolean).join(","),
    transferMode: "ReportEvents",
  });
  await action();
  await cdp.send("Tracing.end");
  await done;
  const sums = new Map();
  for (const e of events) {
    if (e.ph !== "X" || !e.dur) continue;
    sums.set(e.name, (sums.get(e.name) ?? 0) + e.dur / 1000);
  }
  console.log(`== ${name}`);
  for (const e of events.filter((e) => e.name === "Layout").slice(0, 6))
    console.log("  layout", (e.dur / 1000).toFixed(1), JSON.stringify(e.args?.beginData ?? {}).slice(0, 200));
  for (const [event, ms] of top(sums, 16)) console.log(`  ${ms.toFixed(1).padStart(7)}  ${event}`);
}

const root = await buildEditorPage();
const harness = await startHarness({ root });
const text = mixedDocument();
try {
  for (let run = 0; run < 2; run++) {
    const { page, context } = await harness.openPage(`window.__EDITOR_SETUP__ = { value: "" };`, {
      waitFor: ".vq-editor-page",
    });
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
    const report = run === 1;
    const run_ = report ? phase : async (_c, _n, action) => action();
    await run_(cdp, "paint", () =>
      page.evaluate(
        (value) =>
          new Promise((resolve) => {
            const start = performance.now();
            window.__EDITOR__.setValue(value);
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
          }),
        text,
      ),
    );
    await page.waitForSelector(".vq-editor-page:not([aria-busy])");
    await placeCaretMidPage(page);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
    if (report)
      await trace(cdp, "typing 20 keys (trace)", async () => {
        for (let k = 0; k < 20; k++) await page.keyboard.type("a");
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
      });
    await run_(cdp, "typing 20 keys", async () => {
      for (let k = 0; k < 20; k++) await page.keyboard.type("a");
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
    });
    await page.keyboard.type(" **more**");
    await run_(cdp, "commit", () =>
      page.evaluate(() => {
        const start = performance.now();
        window.__EDITOR__.flush();
        return performance.now() - start;
      }),
    );
    await context.close();
  }
} finally {
  await harness.close();
  await rm(root, { recursive: true, force: true });
}
