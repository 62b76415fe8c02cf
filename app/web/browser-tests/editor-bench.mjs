// Benchmark of the block editor (not part of the test run) on its test-only
// page, with a document of 2,000 mixed blocks (about 200 KB):
//  - painted: from handing the editor the text to the frame showing it;
//  - keystroke: from a key's event to the next painted frame, median, with
//    the keys sent at ten evenly spaced points of the frame, as a user's keys
//    fall (the figure checked against the target);
//  - keystroke after a frame: the same with each key sent as soon as the last
//    key's figure is in; the wait for it polls in animation frames, so a key
//    reaches the page just after a frame and its frame is nearly one frame
//    away, whatever the page does;
//  - commit: one commit (repairs, read-back, serialising) after an edit;
//  - keystroke in a short document: both measures in the document's first
//    20 blocks, for what each measure takes whatever the document.
// Usage: node browser-tests/editor-bench.mjs [runs]. Exits 1 when a figure
// misses its target.
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";
import { buildEditorPage } from "./editor.mjs";
import { mixedDocument } from "./editorDocument.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { placeCaretAndTimeKeys } from "./keystrokeProbe.mjs";

enterLoopbackNamespace();

const PAINT_TARGET_MS = 400;
const KEYSTROKE_TARGET_MS = 16;
const COMMIT_TARGET_MS = 50;
const runs = Math.max(1, Number(process.argv[2] ?? 3));

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });

const tenths = (value) => Math.round(value * 10) / 10;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const FRAME_MS = 1000 / 60;

// Thirty keys from the caret, each timed from its event to the next painted
// frame; with `spread`, the k-th key is sent (k mod 10) tenths of a frame
// after a frame starts. Returns the median.
async function keysMedian(page, spread) {
  await page.evaluate(() => (window.__keys = []));
  for (let k = 0; k < 30; k++) {
    if (spread) {
      const delay = ((k % 10) * FRAME_MS) / 10;
      await page.evaluate((ms) => new Promise((done) => requestAnimationFrame(() => setTimeout(done, ms))), delay);
    }
    await page.keyboard.type("a");
    await page.waitForFunction((n) => window.__keys.length > n, k);
  }
  return median(await page.evaluate(() => window.__keys));
}

// The caret at the end of a paragraph in the middle of the page (the 141st
// in a long document), then both keystroke medians.
async function keystrokeMedians(page) {
  await placeCaretAndTimeKeys(page);
  const afterFrame = await keysMedian(page, false);
  const spread = await keysMedian(page, true);
  return { afterFrame, spread };
}

const root = await buildEditorPage();
const harness = await startHarness({ root });
const text = mixedDocument();
const short = text.split("\n\n").slice(0, 20).join("\n\n");
const figures = {
  bytes: text.length,
  blocks: 0,
  paintMs: [],
  keystrokeMs: [],
  keystrokeAfterFrameMs: [],
  commitMs: [],
  shortKeystrokeMs: [],
  shortKeystrokeAfterFrameMs: [],
};
for (let run = 0; run < runs; run++) {
  const { page, context } = await harness.openPage(`window.__EDITOR_SETUP__ = { value: "" };`, {
    waitFor: ".vq-editor-page",
  });
  figures.paintMs.push(
    await page.evaluate(
      (value) =>
        new Promise((resolve) => {
          const start = performance.now();
          window.__EDITOR__.setValue(value);
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
        }),
      text,
    ),
  );
  // The rest of a long document is rendered in the tasks after the first frame.
  await page.waitForSelector(".vq-editor-page:not([aria-busy])");
  figures.blocks = await page.$$eval(
    ".vq-editor-page > .vq-block, .vq-editor-page > .vq-section > .vq-block",
    (b) => b.length,
  );
  const keys = await keystrokeMedians(page);
  figures.keystrokeMs.push(keys.spread);
  figures.keystrokeAfterFrameMs.push(keys.afterFrame);
  await page.keyboard.type(" **more**");
  figures.commitMs.push(
    await page.evaluate(() => {
      const start = performance.now();
      window.__EDITOR__.flush();
      return performance.now() - start;
    }),
  );
  await context.close();
  const shortPage = await harness.openPage(`window.__EDITOR_SETUP__ = ${JSON.stringify({ value: short })};`, {
    waitFor: ".vq-editor-page .vq-block",
  });
  const shortKeys = await keystrokeMedians(shortPage.page);
  figures.shortKeystrokeMs.push(shortKeys.spread);
  figures.shortKeystrokeAfterFrameMs.push(shortKeys.afterFrame);
  await shortPage.context.close();
}
await harness.close();
await rm(root, { recursive: true, force: true });

const result = {
  documentBytes: figures.bytes,
  blocks: figures.blocks,
  paintMs: Math.round(median(figures.paintMs)),
  keystrokeMedianMs: tenths(median(figures.keystrokeMs)),
  keystrokeAfterFrameMedianMs: tenths(median(figures.keystrokeAfterFrameMs)),
  commitMs: tenths(median(figures.commitMs)),
  shortDocumentBytes: short.length,
  keystrokeShortDocMedianMs: tenths(median(figures.shortKeystrokeMs)),
  keystrokeAfterFrameShortDocMedianMs: tenths(median(figures.shortKeystrokeAfterFrameMs)),
};
await writeFile(path.join(artefacts, "editor-bench.json"), JSON.stringify(result, null, 2));
console.log(JSON.stringify(result));
const missed = [];
if (result.paintMs > PAINT_TARGET_MS) missed.push(`painted ${result.paintMs} ms > ${PAINT_TARGET_MS} ms`);
if (result.keystrokeMedianMs > KEYSTROKE_TARGET_MS)
  missed.push(`keystroke ${result.keystrokeMedianMs} ms > ${KEYSTROKE_TARGET_MS} ms`);
if (result.commitMs > COMMIT_TARGET_MS) missed.push(`commit ${result.commitMs} ms > ${COMMIT_TARGET_MS} ms`);
if (missed.length) console.log("missed: " + missed.join("; "));
process.exit(missed.length ? 1 : 0);
