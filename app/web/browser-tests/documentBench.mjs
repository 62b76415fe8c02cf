// Benchmark of opening files (not part of the test run), one run each:
//  - the application's start bundle, gzip-compressed, must stay within
//    600 KiB with the PDF, workbook, word-document and code views left out
//    (none of their chunks may be fetched at start);
//  - the first page of a 100-page PDF painted within 1 s of the view opening
//    on the document test page;
//  - a 10 MB CSV shown as a table within 500 ms of the view opening.
// Beside each, the time from navigation start (the page's own boot in it).
// The files are made here. Usage: node browser-tests/documentBench.mjs
// (TAVOLEN_WEB_DIST names the application's build). Exits 1 when a figure
// misses its target.
import { readFile, readdir, rm } from "node:fs/promises";
import { gzipSync } from "node:zlib";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { dist, earlierMessages, startHarness } from "./harness.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { buildDocumentPage, fileSetup, placeFiles } from "./documentView.mjs";
import { makeCsv, makePdf } from "./documentFixtures.mjs";

enterLoopbackNamespace();

const BUNDLE_TARGET_BYTES = 600 * 1024;
const PDF_TARGET_MS = 1000;
const CSV_TARGET_MS = 500;
const LAZY_VIEWS = /^assets\/(PdfViewer|XlsxViewer|DocxViewer|CodeView|pdf\.worker)/;
const here = path.dirname(fileURLToPath(import.meta.url));

async function startBundle() {
  const harness = await startHarness();
  const context = await harness.browser.newContext();
  const page = await context.newPage();
  const fetched = new Set();
  page.on("requestfinished", (request) => {
    if (!request.url().startsWith(harness.origin)) return;
    const pathname = new URL(request.url()).pathname;
    fetched.add(pathname === "/" ? "index.html" : decodeURIComponent(pathname.slice(1)));
  });
  const fakeBridge = await readFile(path.join(here, "fakeBridge.js"), "utf8");
  await page.addInitScript({ content: fakeBridge + "\n" + earlierMessages(20) });
  await page.goto(harness.origin, { waitUntil: "networkidle" });
  await page.waitForSelector("#stream-entry-20");
  await harness.close();
  let gzip = 0;
  for (const file of fetched) gzip += gzipSync(await readFile(path.join(dist, file)), { level: 9 }).length;
  const all = await readdir(path.join(dist, "assets"));
  return {
    startGzipBytes: gzip,
    lazyViewsFetchedAtStart: [...fetched].filter((f) => LAZY_VIEWS.test(f)),
    lazyViewChunks: all.filter((f) => LAZY_VIEWS.test("assets/" + f)),
  };
}

// Milliseconds from navigation start until `selector` is in the document.
const markWhen = (selector) => `
  new MutationObserver((_, obs) => {
    if (!document.querySelector(${JSON.stringify(selector)})) return;
    window.__shownAt = performance.now();
    obs.disconnect();
  }).observe(document, { childList: true, subtree: true, attributes: true });`;

async function documentTimes() {
  const root = await buildDocumentPage();
  await placeFiles(root, { "/vault/big.pdf": makePdf(100) });
  const harness = await startHarness({ root });
  const timed = async (setup, selector) => {
    const { page, context } = await harness.openPage(setup + markWhen(selector), { waitFor: "#root" });
    await page.waitForFunction(() => window.__shownAt !== undefined, null, { timeout: 30000 });
    const ms = await page.evaluate(() => [window.__shownAt - window.__openedAt, window.__shownAt]);
    await context.close();
    return ms.map(Math.round);
  };
  const pdfMs = await timed(
    fileSetup({ binaries: ["/vault/big.pdf"], paths: ["/vault/big.pdf"] }),
    'canvas[data-page="1"][data-rendered="true"]',
  );
  const csv = makeCsv(10 * 1024 * 1024);
  const csvMs = await timed(
    fileSetup({ texts: { "/vault/big.csv": csv }, paths: ["/vault/big.csv"] }),
    ".vq-table-preview__caption",
  );
  await harness.close();
  await rm(root, { recursive: true, force: true });
  return {
    pdfFirstPageMs: pdfMs[0],
    pdfFirstPageFromNavigationMs: pdfMs[1],
    csvBytes: csv.length,
    csvShownMs: csvMs[0],
    csvShownFromNavigationMs: csvMs[1],
  };
}

const bundle = await startBundle();
const times = await documentTimes();
const figures = { ...bundle, ...times };
console.log(JSON.stringify(figures, null, 2));
const misses = [];
if (bundle.startGzipBytes > BUNDLE_TARGET_BYTES)
  misses.push(`start bundle ${bundle.startGzipBytes} B > ${BUNDLE_TARGET_BYTES} B`);
if (bundle.lazyViewsFetchedAtStart.length)
  misses.push("viewers fetched at start: " + bundle.lazyViewsFetchedAtStart.join(", "));
if (bundle.lazyViewChunks.length < 5)
  misses.push("viewer chunks missing from the build: " + bundle.lazyViewChunks.join(", "));
if (times.pdfFirstPageMs > PDF_TARGET_MS)
  misses.push(`PDF first page ${times.pdfFirstPageMs} ms > ${PDF_TARGET_MS} ms`);
if (times.csvShownMs > CSV_TARGET_MS) misses.push(`CSV shown ${times.csvShownMs} ms > ${CSV_TARGET_MS} ms`);
for (const miss of misses) console.log("MISSED " + miss);
process.exit(misses.length ? 1 : 0);
