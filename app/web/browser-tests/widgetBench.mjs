// Benchmark of the widgets overlay (one run, not part of the test run):
//  - 50 widgets of mixed kinds: the time from the layout answer reaching the
//    page to the frame that shows all 50 being painted;
//  - dragging one of them: the page's main-thread busy time per animation
//    frame while the pointer moves (CPU time, so the figure does not depend
//    on the display's frame rate), beside the median interval between frames.
// Usage: node browser-tests/widgetBench.mjs. Exits 1 when a figure misses
// its target.
import { startHarness } from "./harness.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { layoutSetup } from "./widgetTests.mjs";

// Nothing the benchmark starts can reach past 127.0.0.1.
enterLoopbackNamespace();

const PAINT_TARGET_MS = 200;
const FRAME_TARGET_MS = 16;
const DRAG_STEPS = 120;

const samples = [
  ["counter", { label: "Open tasks", value: 12, trend: "up" }],
  ["list", { title: "Today", items: ["Write the summary", "Call Ada", "Review the draft"] }],
  [
    "table",
    {
      columns: ["Name", "Value"],
      rows: [
        ["a", 1],
        ["b", 2],
        ["c", 3],
      ],
    },
  ],
  ["line_chart", { title: "Visits", y: [3, 5, 2, 8, 6, 9, 4, 7] }],
  ["bar_chart", { title: "Hours", values: [2, 4, 3, 6, 1], categories: ["M", "T", "W", "T", "F"] }],
  ["pie", { title: "Share", slices: [3, { value: 5 }, 2] }],
  ["progress", { label: "Release", value: 0.6 }],
  ["clock", { label: "Here" }],
  ["calendar_tile", { start: "today" }],
  ["markdown_blob", { _content: "**Notes** with a [link](https://example.com) and a list:\n\n- one\n- two" }],
  ["link_grid", { items: [{ url: "https://example.com", title: "Example", icon: "★" }] }],
  [
    "code_mode",
    {
      code: "api.paint({ ops: [{ op: 'rect', x: 0, y: 0, w: 320, h: 180 }, { op: 'circle', cx: 160, cy: 90, r: 40, fill: 'white' }] })",
    },
  ],
];
const widgets = Array.from({ length: 50 }, (_, i) => {
  const [kind, props] = samples[i % samples.length];
  const extra = kind === "code_mode" ? { cell_id: "cell-" + i } : {};
  return {
    id: "w" + i,
    kind,
    props: { ...props, ...extra, _x: 20 + (i % 10) * 120, _y: 20 + Math.floor(i / 10) * 150 },
  };
});

const harness = await startHarness();
let figures;
try {
  const { page, context, errors } = await harness.openPage(layoutSetup([]) + `window.__FAKE__.hold("ui_layout/get");`);
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "ui_layout/get"));
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  const busyMs = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const ms = (name) => 1000 * (metrics.find((m) => m.name === name)?.value ?? NaN);
    return ms("TaskDuration") - ms("DevToolsCommandDuration");
  };
  const paintBusyBefore = await busyMs();
  const paintedMs = await page.evaluate(
    (children) =>
      new Promise((done) => {
        const start = performance.now();
        setTimeout(() => done(NaN), 30000);
        new MutationObserver((_, observer) => {
          if (document.querySelectorAll(".vq-frame").length < children.length) return;
          observer.disconnect();
          // A task queued from the frame's animation callback runs after its paint.
          requestAnimationFrame(() => setTimeout(() => done(performance.now() - start)));
        }).observe(document.body, { childList: true, subtree: true });
        window.__FAKE__.release("ui_layout/get", {
          layout: { root: { id: "root", kind: "app", children } },
          version: 1,
        });
      }),
    widgets,
  );
  const paintBusyMs = (await busyMs()) - paintBusyBefore;
  if (Number.isNaN(paintedMs)) throw new Error("the widgets were not painted: " + errors.join("; "));

  const frame = await (await page.$('.vq-frame[data-widget-id="w0"]')).boundingBox();
  await page.mouse.move(frame.x + 30, frame.y + 30);
  await page.mouse.down();
  await page.evaluate(() => {
    window.__frames = [];
    const tick = (t) => {
      window.__frames.push(t);
      window.__tick = requestAnimationFrame(tick);
    };
    window.__tick = requestAnimationFrame(tick);
  });
  const before = await busyMs();
  for (let i = 1; i <= DRAG_STEPS; i++) await page.mouse.move(frame.x + 30 + i * 4, frame.y + 30 + i * 2);
  const after = await busyMs();
  const frameTimes = await page.evaluate(() => {
    cancelAnimationFrame(window.__tick);
    return window.__frames;
  });
  await page.mouse.up();
  const intervals = frameTimes
    .slice(1)
    .map((t, i) => t - frameTimes[i])
    .sort((a, b) => a - b);
  const moved = await page.$eval('.vq-frame[data-widget-id="w0"]', (f) => f.style.left);
  if (moved !== `${20 + DRAG_STEPS * 4}px`) throw new Error("the frame did not follow the drag: " + moved);
  if (errors.length) throw new Error("console errors: " + errors.join("; "));
  figures = {
    paintedMs: Math.round(paintedMs * 10) / 10,
    paintBusyMs: Math.round(paintBusyMs * 10) / 10,
    dragFrames: frameTimes.length,
    busyPerFrameMs: Math.round(((after - before) / Math.max(1, frameTimes.length)) * 10) / 10,
    medianFrameIntervalMs: Math.round(intervals[Math.floor(intervals.length / 2)] * 10) / 10,
  };
} finally {
  await harness.close();
}
const paintOk = figures.paintedMs <= PAINT_TARGET_MS;
const dragOk = figures.busyPerFrameMs <= FRAME_TARGET_MS;
console.log(
  `50 widgets painted ${figures.paintedMs} ms after the layout answer, the main thread busy ${figures.paintBusyMs} ms of CPU time on the way (target ${PAINT_TARGET_MS} ms: ${paintOk ? "met" : "MISSED"})`,
);
console.log(
  `dragging one over ${figures.dragFrames} frames: main thread busy ${figures.busyPerFrameMs} ms per frame (target ${FRAME_TARGET_MS} ms: ${dragOk ? "met" : "MISSED"}); median frame interval ${figures.medianFrameIntervalMs} ms`,
);
process.exit(paintOk && dragOk ? 0 : 1);
