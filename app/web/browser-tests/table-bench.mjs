// Benchmark of the editor's tables (not part of the test run) on the
// editor's test page, with a table of 500 rows and 8 columns in a document:
//  - sort: from the sort button's click to the frame showing the sorted
//    table, the commit included;
//  - resize: the frames of a column-resize drag, median.
// Usage: node browser-tests/table-bench.mjs [runs]. Exits 1 when a figure
// misses its target.
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";
import { buildEditorPage } from "./editor.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { tableDocument } from "./tableDocument.mjs";

enterLoopbackNamespace();

const SORT_TARGET_MS = 200;
// One frame at 60 Hz, as the frame intervals are rounded below: a drag that
// misses no frame measures 16.7 ms, so a bound of 16 could never be met.
const FRAME_TARGET_MS = Math.ceil((1000 / 60) * 10) / 10;
const runs = Math.max(1, Number(process.argv[2] ?? 3));
const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const root = await buildEditorPage();
const harness = await startHarness({ root });
const figures = { sortMs: [], syncMs: [], frameMs: [] };
for (let run = 0; run < runs; run++) {
  const { page, context } = await harness.openPage(
    `window.__EDITOR_SETUP__ = ${JSON.stringify({ value: tableDocument() })};`,
    { waitFor: ".vq-editor-page .vq-sort" },
  );
  const sortOnce = async () =>
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const changes = window.__EDITOR__.changes.length;
          const start = performance.now();
          document.querySelector(".vq-sort").click();
          window.__syncMs = performance.now() - start;
          requestAnimationFrame(() =>
            setTimeout(() => resolve(window.__EDITOR__.changes.length > changes ? performance.now() - start : -1)),
          );
        }),
    );
  // a warm-up cycle (ascending, descending, off), then the measured click
  for (let k = 0; k < 3; k++) await sortOnce();
  figures.sortMs.push(await sortOnce());
  figures.syncMs.push(await page.evaluate(() => window.__syncMs));
  const handle = await page.$(".vq-block[data-type=table] thead th .vq-col-resize");
  const box = await handle.boundingBox();
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (now) => {
      window.__frames.push(now - last);
      last = now;
      if (window.__framing) requestAnimationFrame(tick);
    };
    window.__framing = true;
    requestAnimationFrame(tick);
  });
  await page.mouse.move(box.x + 1, box.y + 5);
  await page.mouse.down();
  for (let step = 1; step <= 30; step++) await page.mouse.move(box.x + 1 + step * 4, box.y + 5);
  await page.mouse.up();
  const frames = await page.evaluate(() => {
    window.__framing = false;
    return window.__frames.slice(1);
  });
  figures.frameMs.push(median(frames));
  await context.close();
}
await harness.close();
await rm(root, { recursive: true, force: true });

const result = {
  rows: 500,
  columns: 8,
  sortMs: Math.round(median(figures.sortMs)),
  sortScriptMs: Math.round(median(figures.syncMs)),
  resizeMedianFrameMs: Math.round(median(figures.frameMs) * 10) / 10,
};
await writeFile(path.join(artefacts, "table-bench.json"), JSON.stringify(result, null, 2));
console.log(JSON.stringify(result));
const missed = [];
if (result.sortMs < 0 || result.sortMs > SORT_TARGET_MS) missed.push(`sort ${result.sortMs} ms > ${SORT_TARGET_MS} ms`);
if (result.resizeMedianFrameMs > FRAME_TARGET_MS)
  missed.push(`resize frame ${result.resizeMedianFrameMs} ms > ${FRAME_TARGET_MS} ms`);
if (missed.length) console.log("missed: " + missed.join("; "));
process.exit(missed.length ? 1 : 0);
