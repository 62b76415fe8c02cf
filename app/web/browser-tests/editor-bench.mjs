// Benchmark of the block editor (not part of the test run) on its test-only
// page, with a document of 2,000 mixed blocks (about 200 KB):
//  - painted: from handing the editor the text to the frame showing it;
//  - keystroke: from a key's event to the next painted frame, median;
//  - commit: one commit (repairs, read-back, serialising) after an edit;
//  - keystroke in a short document: the same measure in the document's first
//    20 blocks, for what the measure takes whatever the document: a key
//    reaches the page just after a frame (the wait for the last key's figure
//    polls in animation frames), so its frame is nearly one frame away.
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

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The caret at the end of a paragraph in the middle of the page (the 141st
// in a long document), then the median of 30 keys from each key's event to
// the next painted frame.
async function keystrokeMedian(page) {
  await placeCaretAndTimeKeys(page);
  for (let k = 0; k < 30; k++) {
    await page.keyboard.type("a");
    await page.waitForFunction((n) => window.__keys.length > n, k);
  }
  return median(await page.evaluate(() => window.__keys));
}

const root = await buildEditorPage();
const harness = await startHarness({ root });
const text = mixedDocument();
const short = text.split("\n\n").slice(0, 20).join("\n\n");
const figures = { bytes: text.length, blocks: 0, paintMs: [], keystrokeMs: [], commitMs: [], shortKeystrokeMs: [] };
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
  figures.keystrokeMs.push(await keystrokeMedian(page));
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
  figures.shortKeystrokeMs.push(await keystrokeMedian(shortPage.page));
  await shortPage.context.close();
}
await harness.close();
await rm(root, { recursive: true, force: true });

const result = {
  documentBytes: figures.bytes,
  blocks: figures.blocks,
  paintMs: Math.round(median(figures.paintMs)),
  keystrokeMedianMs: Math.round(median(figures.keystrokeMs) * 10) / 10,
  commitMs: Math.round(median(figures.commitMs) * 10) / 10,
  shortDocumentBytes: short.length,
  keystrokeShortDocMedianMs: Math.round(median(figures.shortKeystrokeMs) * 10) / 10,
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
