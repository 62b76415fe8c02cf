// Benchmarks of the built page (not part of the test run):
//  - the bundle the page loads at start, gzip-compressed: every file of dist/
//    that Chromium fetches while the page boots and shows a conversation,
//    without the parts loaded on first use (math typesetting and its fonts);
//  - the time from navigation start to the first rendered conversation with
//    1,000 earlier messages, against the fake bridge (so the core's own
//    answer time is not in it), over several runs; beside it the CPU time
//    the page's main thread spent on the way, which depends far less on how
//    busy the machine is than the time itself.
// Usage: node browser-tests/bench.mjs [runs]   (TAVOLEN_WEB_DIST names the
// build output; figures go to TAVOLEN_WEB_ARTEFACTS/bench.json). Exits 1 when
// a figure misses its target.
import { mkdir, readFile, readdir, writeFile } from "node:fs/promises";
import { gzipSync } from "node:zlib";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { dist, earlierMessages, startHarness } from "./harness.mjs";
import { QUICK_OPEN_INDEX_TARGET_MS, QUICK_OPEN_KEY_TARGET_MS, quickOpenBench } from "./quickOpenBench.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";

enterLoopbackNamespace();

const BUNDLE_TARGET_BYTES = 600 * 1024;
const FIRST_RENDER_TARGET_MS = 300;
const runs = Math.max(1, Number(process.argv[2] ?? 15));

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });

const gzipSize = async (file) => gzipSync(await readFile(file), { level: 9 }).length;

// The files of dist/ a page fetched from the harness's origin.
function recordFetches(page, origin) {
  const fetched = new Set();
  page.on("requestfinished", (request) => {
    if (!request.url().startsWith(origin)) return;
    const pathname = new URL(request.url()).pathname;
    fetched.add(pathname === "/" ? "index.html" : decodeURIComponent(pathname.slice(1)));
  });
  return fetched;
}

async function bundle(harness) {
  // Boot with a short Markdown history (no math), wait until it shows and the
  // network is quiet: what was fetched is what the page needs at start.
  const context = await harness.browser.newContext();
  const page = await context.newPage();
  const fetched = recordFetches(page, harness.origin);
  const fakeBridge = await readFile(path.join(here, "fakeBridge.js"), "utf8");
  await page.addInitScript({ content: fakeBridge + "\n" + earlierMessages(20) });
  await page.goto(harness.origin, { waitUntil: "networkidle" });
  await page.waitForSelector("#stream-entry-20");
  await context.close();

  const all = (await readdir(path.join(dist, "assets"))).map((f) => "assets/" + f).concat(["index.html"]);
  let startGzip = 0;
  let startRaw = 0;
  let laterGzip = 0;
  for (const file of all) {
    const full = path.join(dist, file);
    const gz = await gzipSize(full);
    if (fetched.has(file)) {
      startGzip += gz;
      startRaw += (await readFile(full)).length;
    } else {
      laterGzip += gz;
    }
  }
  for (const file of fetched) if (!all.includes(file)) throw new Error("fetched a file that is not in dist: " + file);
  return {
    startFiles: [...fetched].sort(),
    startBytes: startRaw,
    startGzipBytes: startGzip,
    onDemandGzipBytes: laterGzip,
  };
}

async function firstRender(harness) {
  const times = [];
  const painted = [];
  const fromScript = [];
  const mainThread = [];
  const devTools = [];
  // One unmeasured run first, so that every measured one finds Chromium warm.
  for (let i = 0; i <= runs; i++) {
    let cdp;
    let cpuBefore = NaN;
    let devToolsBefore = NaN;
    // The main thread's CPU time, and the part of it spent answering the
    // DevTools protocol (this benchmark's own commands, not the page's work).
    const mainThreadMs = async () => {
      const { metrics } = await cdp.send("Performance.getMetrics");
      const ms = (name) => 1000 * (metrics.find((m) => m.name === name)?.value ?? NaN);
      return [ms("TaskDuration"), ms("DevToolsCommandDuration")];
    };
    const beforeLoad = async (page, context) => {
      cdp = await context.newCDPSession(page);
      await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
      [cpuBefore, devToolsBefore] = await mainThreadMs();
    };
    const { page, context, errors } = await harness.openPage(earlierMessages(1000), { waitFor: null, beforeLoad });
    await page.waitForFunction(() => window.__firstPaint !== undefined, null, { timeout: 30000, polling: 100 });
    const [cpuAfter, devToolsAfter] = await mainThreadMs();
    const cpu = cpuAfter - cpuBefore;
    const [render, paint, script] = await page.evaluate(() => [
      window.__firstRender,
      window.__firstPaint,
      performance.getEntriesByType("resource").find((e) => e.name.endsWith(".js"))?.responseEnd ?? 0,
    ]);
    if ((await page.$$("[id^=stream-entry-]")).length !== 50)
      throw new Error("the newest 50 entries were not rendered");
    if (errors.length) throw new Error("console errors: " + errors.join("; "));
    await context.close();
    if (i === 0) continue;
    times.push(render);
    painted.push(paint);
    fromScript.push(paint - script);
    mainThread.push(cpu);
    devTools.push(devToolsAfter - devToolsBefore);
  }
  const sorted = (xs) => [...xs].sort((a, b) => a - b);
  const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
  const round = (x) => Math.round(x * 10) / 10;
  return {
    runs,
    inDocumentMedianMs: round(median(times)),
    paintedMedianMs: round(median(painted)),
    paintedMinMs: round(sorted(painted)[0]),
    paintedMaxMs: round(sorted(painted).at(-1)),
    paintedAfterScriptArrivedMedianMs: round(median(fromScript)),
    mainThreadCpuMedianMs: round(median(mainThread)),
    mainThreadCpuMinMs: round(sorted(mainThread)[0]),
    mainThreadCpuMaxMs: round(sorted(mainThread).at(-1)),
    devToolsCpuMedianMs: round(median(devTools)),
  };
}

const harness = await startHarness();
let figures;
try {
  figures = {
    bundle: await bundle(harness),
    firstRender: await firstRender(harness),
    quickOpen: await quickOpenBench(harness, Math.max(1, Math.ceil(runs / 5))),
  };
} finally {
  await harness.close();
}
await writeFile(path.join(artefacts, "bench.json"), JSON.stringify(figures, null, 2));

const kib = (n) => (n / 1024).toFixed(1) + " KiB";
const b = figures.bundle;
const r = figures.firstRender;
const bundleOk = b.startGzipBytes <= BUNDLE_TARGET_BYTES;
const renderOk = r.paintedMedianMs <= FIRST_RENDER_TARGET_MS;
console.log(`bundle at start: ${b.startFiles.join(", ")}`);
console.log(
  `  ${kib(b.startBytes)}, gzip ${kib(b.startGzipBytes)} (target ${kib(BUNDLE_TARGET_BYTES)}: ${bundleOk ? "met" : "MISSED"}); loaded on first use: gzip ${kib(b.onDemandGzipBytes)}`,
);
console.log(
  `first rendered conversation with 1,000 earlier messages, ${r.runs} runs: painted at ${r.paintedMedianMs} ms median (min ${r.paintedMinMs}, max ${r.paintedMaxMs}), in the document at ${r.inDocumentMedianMs} ms; ${r.paintedAfterScriptArrivedMedianMs} ms after the script arrived; the page's main thread busy ${r.mainThreadCpuMedianMs} ms of CPU time on the way (min ${r.mainThreadCpuMinMs}, max ${r.mainThreadCpuMaxMs}; ${r.devToolsCpuMedianMs} ms of it answering this benchmark's DevTools commands) (target ${FIRST_RENDER_TARGET_MS} ms: ${renderOk ? "met" : "MISSED"})`,
);
const q = figures.quickOpen;
const indexOk = q.indexMs <= QUICK_OPEN_INDEX_TARGET_MS;
const keyOk = q.keyToPaintMedianMs <= QUICK_OPEN_KEY_TARGET_MS;
console.log(
  `quick open over ${q.files} files in ${q.folders} folders: indexed in ${q.indexMs} ms (target ${QUICK_OPEN_INDEX_TARGET_MS} ms: ${indexOk ? "met" : "MISSED"}); keystroke to painted list ${q.keyToPaintMedianMs} ms median over ${q.keystrokes} keystrokes, max ${q.keyToPaintMaxMs}, matched and rendered in ${q.keyHandledMedianMs} ms median (target ${QUICK_OPEN_KEY_TARGET_MS} ms: ${keyOk ? "met" : "MISSED"})`,
);
process.exit(bundleOk && renderOk && indexOk && keyOk ? 0 : 1);
