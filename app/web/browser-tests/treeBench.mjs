// Benchmark of the file tree (not part of the test run), one run: a Library
// folder of 5,000 entries, painted after its "fs/tree" answer (its first
// rows shown, the whole listing's height laid out), then re-sorted by
// "Last modified (newest)". Times run from the answer (the
// fake core resolves it) and from the click on the sort option to the
// painted frame that shows the result.
// Usage: node browser-tests/treeBench.mjs   (figures go to
// TAVOLEN_WEB_ARTEFACTS/tree-bench.json). Exits 1 when a figure misses.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";

// Nothing the benchmark starts can reach past 127.0.0.1.
enterLoopbackNamespace();

const PAINT_TARGET_MS = 200;
const RESORT_TARGET_MS = 100;
const ENTRIES = 5000;
const LIB = "/vault/spaces/work/library";

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");

// The Library's listing is held until the test releases it; the moment it
// is answered and the frame painted after the last row arrives are recorded.
const setup =
  placesFake +
  `
  const v = window.__FAKE__.vault;
  v.space("work", "Work", { active: true });
  const entries = [];
  for (let i = 0; i < ${ENTRIES}; i++) {
    const name = "note-" + String(i).padStart(4, "0") + ".md";
    entries.push({ name, path: "${LIB}/" + name, kind: "file", hasChildren: false, created: i, modified: (i * 7919) % ${ENTRIES} });
  }
  let release;
  const answer = new Promise((r) => (release = r));
  window.__releaseLibrary = () => {
    window.__answeredAt = performance.now();
    release({ entries });
  };
  const tree = window.__FAKE__;
  const plain = (p) => ({ entries: [] });
  tree.set("fs/tree", (p) => (p.path === "${LIB}" ? answer : plain(p)));
  const paintedWhen = (test, key) =>
    new MutationObserver((_, obs) => {
      if (!test()) return;
      obs.disconnect();
      requestAnimationFrame(() => setTimeout(() => (window[key] = performance.now())));
    }).observe(document, { childList: true, subtree: true });
  window.__watchFirstPaint = () =>
    paintedWhen(
      () =>
        document.querySelector('.vq-library [data-path="${LIB}/note-0000.md"]') !== null &&
        document.querySelector(".vq-library .vq-tree").offsetHeight >= ${ENTRIES} * 28,
      "__painted",
    );
  window.__watchResort = (first) =>
    paintedWhen(() => document.querySelector(".vq-library .vq-tree-row")?.dataset.path === first, "__resorted");`;

const harness = await startHarness();
let figures;
try {
  const { page, errors } = await harness.openPage(setup);
  await page.click(".vq-home__space[data-slug=work]");
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "fs/tree"));
  await page.evaluate(() => {
    window.__watchFirstPaint();
    window.__releaseLibrary();
  });
  await page.waitForFunction(() => window.__painted !== undefined, null, { timeout: 30000 });
  const paintMs = await page.evaluate(() => window.__painted - window.__answeredAt);

  // The newest by modification time is the entry whose modified is 4999.
  const newest = await page.evaluate((n) => {
    for (let i = 0; i < n; i++) if ((i * 7919) % n === n - 1) return i;
    return -1;
  }, ENTRIES);
  const first = `${LIB}/note-${String(newest).padStart(4, "0")}.md`;
  await page.click("[aria-label='Sort files']");
  await page.waitForSelector(".vq-menu >> text=Last modified (newest)");
  await page.evaluate((path) => {
    window.__watchResort(path);
    const item = [...document.querySelectorAll(".vq-menu__item")].find((b) => b.textContent.includes("Last modified"));
    window.__clickedAt = performance.now();
    item.click();
  }, first);
  await page.waitForFunction(() => window.__resorted !== undefined, null, { timeout: 30000 });
  const resortMs = await page.evaluate(() => window.__resorted - window.__clickedAt);
  if (errors.length) throw new Error("console errors: " + errors.join("; "));
  const round = (x) => Math.round(x * 10) / 10;
  figures = { entries: ENTRIES, paintedAfterAnswerMs: round(paintMs), resortedPaintedMs: round(resortMs) };
} finally {
  await harness.close();
}
await writeFile(path.join(artefacts, "tree-bench.json"), JSON.stringify(figures, null, 2));
const paintOk = figures.paintedAfterAnswerMs <= PAINT_TARGET_MS;
const resortOk = figures.resortedPaintedMs <= RESORT_TARGET_MS;
console.log(
  `a folder of ${ENTRIES} entries painted ${figures.paintedAfterAnswerMs} ms after its fs/tree answer (target ${PAINT_TARGET_MS} ms: ${paintOk ? "met" : "MISSED"}); re-sorted by last modified and painted in ${figures.resortedPaintedMs} ms (target ${RESORT_TARGET_MS} ms: ${resortOk ? "met" : "MISSED"})`,
);
process.exit(paintOk && resortOk ? 0 : 1);
