// Browser tests of the document view, the file viewers and the browser
// panel on their test-only page (built from browser-tests/document-page/,
// never part of the application's bundle), in Debian's Chromium with the fake
// shell bridge. Files live in a fake core held by the page; binary files are
// served by the test server. Timers of the text views and the panel run on
// Playwright's page clock, stepped rather than slept through.
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";
import { buildDocumentPage } from "./testPages.mjs";
import { installClock, pauseClock } from "./pausedClock.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { runSelected } from "./selection.mjs";
import { makeDocx, makePdf, makePng, makeWorkbook } from "./documentFixtures.mjs";
import fc from "fast-check";

export { buildDocumentPage };

// Binary files under the page's /files/ folder, by vault path.
export async function placeFiles(root, files) {
  for (const [vaultPath, bytes] of Object.entries(files)) {
    const file = path.join(root, "files", vaultPath);
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, bytes);
  }
}

// The fake core's file methods over a map of texts (and names of binary
// files, which exist for "fs/stat" only).
export function fileSetup({ texts = {}, binaries = [], mode = "document", paths = [] }) {
  return `
    window.__DOC_SETUP__ = ${JSON.stringify({ mode, paths })};
    window.__FILES__ = new Map(Object.entries(${JSON.stringify(texts)}));
    window.__BINARIES__ = new Set(${JSON.stringify(binaries)});
    const F = window.__FAKE__;
    const gone = (p) => { throw new Error("No such file or directory (os error 2): " + p); };
    F.set("fs/readFile", (p) => (window.__FILES__.has(p.path) ? { content: window.__FILES__.get(p.path) } : gone(p.path)));
    F.set("fs/writeFile", (p) => { window.__FILES__.set(p.path, p.content); return null; });
    F.set("fs/stat", (p) => (window.__FILES__.has(p.path) || window.__BINARIES__.has(p.path) ? { size: 1536 } : gone(p.path)));
    F.set("cmd:browser_tabs", { tabs: [], active: 0 });
    F.set("cmd:browser_sync", null);
    F.set("cmd:browser_navigate", null);
    F.set("cmd:browser_nav_action", null);
    F.set("ui_context/set", null);
    F.set("resource/ownership", { resources: [] });
    F.set("config/set", null);`;
}

class Failure extends Error {}
function check(condition, message) {
  if (!condition) throw new Failure(message);
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let harness;

async function open(setup, { clock = false } = {}) {
  const result = await harness.openPage(setup, {
    waitFor: "#root",
    beforeLoad: clock ? installClock : undefined,
  });
  if (clock) await pauseClock(result.page);
  return result;
}

const writes = (page) =>
  page.evaluate(() =>
    window.__FAKE__
      .requests()
      .filter((r) => r.method === "fs/writeFile")
      .map((r) => r.params),
  );
const setDisk = (page, p, text) =>
  page.evaluate(([p, text]) => (text === null ? window.__FILES__.delete(p) : window.__FILES__.set(p, text)), [p, text]);
const notifyChanged = (page, p) => page.evaluate((p) => window.__FAKE__.notify("fs/changed", { path: p }), p);
const settle = async (page) => {
  // Lets the fake core's answers (promises) and React's renders run.
  for (let i = 0; i < 5; i++) await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
  await page.clock.runFor(1);
};

// Types at the end of the first block of the n-th pane's editor.
async function typeAtEnd(page, pane, text) {
  await page.evaluate((pane) => {
    const block =
      document.querySelector(`[data-pane="${pane}"] .vq-block .vq-content`) ??
      document.querySelector(`[data-pane="${pane}"] .vq-block`);
    const range = document.createRange();
    range.selectNodeContents(block);
    range.collapse(false);
    document.querySelector(`[data-pane="${pane}"] .vq-editor-page`).focus();
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  }, pane);
  await page.keyboard.type(text);
}

const A = "/vault/notes/a.md";

test("typing is saved once, 700 ms after the last change, and its echo changes nothing", async () => {
  const { page, errors } = await open(fileSetup({ texts: { [A]: "Hello" }, paths: [A] }), { clock: true });
  await page.waitForSelector(".vq-editor-page");
  await typeAtEnd(page, 0, " world");
  // The editor hands its text over within 130 ms; the save waits 700 ms more.
  await page.clock.runFor(130);
  await page.clock.runFor(560);
  check((await writes(page)).length === 0, "nothing written before 700 ms");
  await page.clock.runFor(150);
  await settle(page);
  const w = await writes(page);
  check(w.length === 1 && w[0].content.startsWith("Hello world"), "one write of the typed text: " + JSON.stringify(w));
  await notifyChanged(page, A);
  await settle(page);
  await page.clock.runFor(2000);
  check((await writes(page)).length === 1, "the echo wrote nothing");
  check((await page.$(".vq-conflict-banner")) === null, "the echo raised no banner");
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("a change on disk without unsaved edits flows in silently", async () => {
  const { page } = await open(fileSetup({ texts: { [A]: "Before" }, paths: [A] }), { clock: true });
  await page.waitForSelector(".vq-editor-page");
  await setDisk(page, A, "After the assistant");
  await notifyChanged(page, A);
  await settle(page);
  await page.waitForFunction(() =>
    document.querySelector(".vq-editor-page").textContent.includes("After the assistant"),
  );
  check((await page.$(".vq-conflict-banner")) === null, "no banner");
  check((await writes(page)).length === 0, "no write");
});

test("a collision shows the banner in both views of the file; Keep mine writes the draft and ends both", async () => {
  const { page } = await open(fileSetup({ texts: { [A]: "Start" }, paths: [A, A] }), { clock: true });
  await page.waitForSelector('[data-pane="1"] .vq-editor-page');
  await typeAtEnd(page, 0, " mine");
  await page.clock.runFor(150);
  await setDisk(page, A, "Theirs");
  await notifyChanged(page, A);
  await settle(page);
  await page.waitForFunction(() => document.querySelectorAll(".vq-conflict-banner").length === 2);
  const banner = await page.textContent('[data-pane="1"] .vq-conflict-banner');
  check(banner.includes("Tavolen changed this file on disk while you had unsaved edits."), "banner text: " + banner);
  await page.clock.runFor(3000);
  check((await writes(page)).length === 0, "nothing saved while the collision stands");
  const conflicts = await page.evaluate(() => window.__DOC__.conflicts);
  check(
    conflicts.filter(([, p]) => p === "/vault/notes/a.md").length === 2,
    "both views reported it: " + JSON.stringify(conflicts),
  );
  await page.click('[data-pane="1"] .vq-conflict-banner >> text=Keep mine');
  await settle(page);
  const w = await writes(page);
  check(w.length === 1 && w[0].content.startsWith("Start mine"), "the draft was written: " + JSON.stringify(w));
  check((await page.$$(".vq-conflict-banner")).length === 0, "both banners went");
});

// The core answers in order: a read sent before Keep mine's write comes back
// before that write's answer; the fake core is asked to do either.
for (const writeFirst of [false, true]) {
  test(`a read sent before Keep mine and answered after it (${writeFirst ? "after" : "before"} the write's answer) changes nothing`, async () => {
    const { page } = await open(fileSetup({ texts: { [A]: "Start" }, paths: [A] }), { clock: true });
    await page.waitForSelector(".vq-editor-page");
    await typeAtEnd(page, 0, " mine");
    await page.clock.runFor(150);
    await setDisk(page, A, "Theirs");
    // One rewrite, two notices of it: both reads go out before the user answers.
    await page.evaluate(() => window.__FAKE__.hold("fs/readFile"));
    await notifyChanged(page, A);
    await notifyChanged(page, A);
    await page.waitForFunction(() => window.__FAKE__.held("fs/readFile") === 2);
    await page.evaluate(() => window.__FAKE__.release("fs/readFile", { content: "Theirs" }));
    await settle(page);
    await page.waitForSelector(".vq-conflict-banner");
    await page.evaluate(() => window.__FAKE__.hold("fs/writeFile"));
    await page.click("text=Keep mine");
    await settle(page);
    const [written] = await writes(page);
    check(written?.content.startsWith("Start mine"), "Keep mine wrote the draft: " + JSON.stringify(written));
    const answerWrite = () =>
      page.evaluate((w) => {
        window.__FILES__.set(w.path, w.content);
        window.__FAKE__.release("fs/writeFile", null);
      }, written);
    // The second read found the disk as it was before the write.
    const answerRead = () => page.evaluate(() => window.__FAKE__.release("fs/readFile", { content: "Theirs" }));
    for (const answer of writeFirst ? [answerWrite, answerRead] : [answerRead, answerWrite]) {
      await answer();
      await settle(page);
    }
    await page.clock.runFor(1000);
    check((await page.$(".vq-conflict-banner")) === null, "the banner stays away");
    const shown = await page.textContent(".vq-editor-page");
    check(shown.includes("Start mine"), "the editor keeps the user's text: " + shown);
    // The write's own notice is met as always, and so is a true rewrite after it.
    await page.evaluate(() => window.__FAKE__.set("fs/readFile", (p) => ({ content: window.__FILES__.get(p.path) })));
    await notifyChanged(page, A);
    await settle(page);
    check((await page.$(".vq-conflict-banner")) === null, "the echo of the write raises nothing");
    await setDisk(page, A, "Theirs");
    await notifyChanged(page, A);
    await settle(page);
    await page.waitForFunction(() => document.querySelector(".vq-editor-page").textContent.includes("Theirs"));
  });
}

test("Use Tavolen's shows the disk text and writes it back unchanged", async () => {
  const { page } = await open(fileSetup({ texts: { [A]: "Start" }, paths: [A] }), { clock: true });
  await page.waitForSelector(".vq-editor-page");
  await typeAtEnd(page, 0, " mine");
  await page.clock.runFor(150);
  await setDisk(page, A, "Theirs");
  await notifyChanged(page, A);
  await settle(page);
  await page.click("text=Use Tavolen's");
  await settle(page);
  const w = await writes(page);
  check(w.length === 1 && w[0].content === "Theirs", "wrote the disk text: " + JSON.stringify(w));
  await page.waitForFunction(() => document.querySelector(".vq-editor-page").textContent.includes("Theirs"));
});

test("a file deleted during a collision keeps the banner, and Keep mine re-creates it", async () => {
  const { page } = await open(fileSetup({ texts: { [A]: "Start" }, paths: [A] }), { clock: true });
  await page.waitForSelector(".vq-editor-page");
  await typeAtEnd(page, 0, " mine");
  await page.clock.runFor(150);
  await setDisk(page, A, "Theirs");
  await notifyChanged(page, A);
  await settle(page);
  await page.waitForSelector(".vq-conflict-banner");
  await setDisk(page, A, null);
  await notifyChanged(page, A);
  await settle(page);
  await page.waitForSelector("text=This file no longer exists. It may have been moved or deleted.");
  check((await page.$(".vq-conflict-banner")) !== null, "the banner stays");
  await page.click("text=Keep mine");
  await settle(page);
  const text = await page.evaluate((p) => window.__FILES__.get(p), A);
  check(typeof text === "string" && text.startsWith("Start mine"), "the file is back with the draft: " + text);
});

test("a Markdown file that cannot be read shows the error and is never written", async () => {
  const setup =
    fileSetup({ texts: { [A]: "x" }, paths: [A] }) + `F.fail("fs/readFile", "stream did not contain valid UTF-8");`;
  const { page } = await open(setup, { clock: true });
  await page.waitForSelector("text=stream did not contain valid UTF-8");
  await page.waitForSelector(".vq-editor-page");
  await page.click(".vq-editor-page");
  await page.keyboard.type("typed");
  await page.clock.runFor(3000);
  await page.click(".vq-document__error");
  await page.clock.runFor(1000);
  await page.evaluate(() => window.__DOC__.setPaths([]));
  await settle(page);
  check((await writes(page)).length === 0, "never written: " + JSON.stringify(await writes(page)));
});

test("text files other than Markdown open in the code view and save", async () => {
  const code = "/vault/src/main.ts";
  const ignore = "/vault/.gitignore";
  const { page, errors } = await open(
    fileSetup({ texts: { [code]: "const a = 1;\n", [ignore]: "node_modules/\n" }, paths: [code, ignore] }),
  );
  await page.waitForSelector('[data-pane="0"] .cm-editor');
  await page.waitForSelector('[data-pane="1"] .cm-editor');
  check((await page.textContent('[data-pane="1"] .cm-content')).includes("node_modules/"), ".gitignore shows as text");
  await page.click('[data-pane="0"] .cm-content');
  await page.keyboard.press("Control+End");
  await page.keyboard.type("// done");
  await page.click('[data-pane="1"] .cm-content');
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "fs/writeFile"));
  const w = await writes(page);
  check(w[0].path === code && w[0].content === "const a = 1;\n// done", "blur saved the code: " + JSON.stringify(w));
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

// Viewers of binary files, each on a small good file and a broken one.
const viewerCases = [
  [
    "a PDF shows its pages",
    "/vault/paper.pdf",
    async (page) => {
      await page.waitForSelector("text=3 pages");
      await page.waitForSelector('canvas[data-page="1"][data-rendered="true"]');
      check((await page.textContent(".vq-pdf__zoom")) === "100%", "zoom shown");
      check(await page.isDisabled("text=Fit to width"), "fit to width disabled at 100%");
      await page.click("text=Zoom in");
      check((await page.textContent(".vq-pdf__zoom")) === "125%", "zoom in by 1.25");
    },
  ],
  [
    "a broken PDF says so",
    "/vault/broken.pdf",
    async (page) => {
      await page.waitForSelector("text=/^Couldn't open this PDF: /");
    },
  ],
  [
    "a workbook shows its sheets with formatted cells",
    "/vault/book.xlsx",
    async (page) => {
      await page.waitForSelector(".vq-table-preview td");
      const cells = await page.$$eval(".vq-table-preview td", (tds) => tds.map((t) => t.textContent));
      check(
        JSON.stringify(cells) === JSON.stringify(["Rent", "12.34%", "1,234,567", "=C2*2", "2024-02-29"]),
        "cells: " + JSON.stringify(cells),
      );
      await page.click("text=Notes");
      await page.waitForSelector("text=second sheet");
    },
  ],
  [
    "a broken workbook says so",
    "/vault/broken.xlsx",
    async (page) => {
      await page.waitForSelector("text=/^Couldn't open this spreadsheet: /");
    },
  ],
  [
    "a word document shows clean HTML and hands only web links out",
    "/vault/letter.docx",
    async (page) => {
      await page.waitForSelector(".vq-docx h1 >> text=Quarterly letter");
      check((await page.$(".vq-docx input, .vq-docx form, .vq-docx button")) === null, "no form controls");
      check((await page.textContent(".vq-docx")).includes('<input id="smuggled"> stays text'), "markup stays text");
      await page.click("text=the web page");
      await page.click("text=the local file");
      const urls = await page.evaluate(() => window.__DOC__.urls);
      check(JSON.stringify(urls) === '["https://example.com/page"]', "only the web link: " + JSON.stringify(urls));
      check(page.url().endsWith("/"), "the view never navigated: " + page.url());
    },
  ],
  [
    "a broken word document says so",
    "/vault/broken.docx",
    async (page) => {
      await page.waitForSelector("text=/^Couldn't open this document: /");
    },
  ],
  [
    "an image shows on its checkerboard",
    "/vault/dot.png",
    async (page) => {
      await page.waitForFunction(() => document.querySelector(".vq-image-viewer img")?.style.visibility === "visible");
    },
  ],
  [
    "an image the webview cannot decode becomes the preview card",
    "/vault/broken.png",
    async (page) => {
      await page.waitForSelector(".vq-preview-card >> text=Couldn't open this file");
    },
  ],
];

async function viewerFiles() {
  return {
    "/vault/paper.pdf": makePdf(3),
    "/vault/broken.pdf": Buffer.from("this is not a PDF"),
    "/vault/book.xlsx": await makeWorkbook(),
    "/vault/broken.xlsx": Buffer.from("not a zip"),
    "/vault/letter.docx": await makeDocx(),
    "/vault/broken.docx": Buffer.from("not a zip either"),
    "/vault/dot.png": makePng(),
    "/vault/broken.png": Buffer.from("no picture"),
  };
}

for (const [name, file, body] of viewerCases) {
  test(name, async () => {
    const { page, errors } = await open(fileSetup({ binaries: [file], paths: [file] }));
    await body(page);
    // A broken image is reported by the browser itself; nothing else may log.
    const own = errors.filter((e) => !/Failed to load resource/.test(e));
    check(own.length === 0, "console errors: " + own.join("; "));
  });
}

test("a tab-separated file shows its first 1000 rows, and a failed read its error", async () => {
  const rows = ["name\tnote"];
  rows.push('"a\tb\nc"\tone');
  for (let i = 0; i < 1499; i++) rows.push(`r${i}\tx`);
  const setup =
    fileSetup({
      texts: { "/vault/t.tsv": rows.join("\n"), "/vault/bad.csv": "" },
      paths: ["/vault/t.tsv", "/vault/bad.csv"],
    }) +
    `F.set("fs/readFile", (p) => { if (p.path === "/vault/bad.csv") throw new Error("permission denied"); return { content: window.__FILES__.get(p.path) }; });`;
  const { page } = await open(setup);
  await page.waitForSelector('[data-pane="0"] .vq-table-preview__caption');
  const caption = await page.textContent('[data-pane="0"] .vq-table-preview__caption');
  check(caption === "showing 1000 of 1500 rows · 2 columns", "caption: " + caption);
  check((await page.textContent('[data-pane="0"] tbody td')) === "a\tb\nc", "quoted tab and line break in one cell");
  await page.waitForSelector('[data-pane="1"] >> text=permission denied');
});

test("the preview card shows the system's first page, and Show in file manager reveals the file", async () => {
  const deck = "/vault/deck.pptx";
  const setup =
    fileSetup({ binaries: [deck, "/vault/archive.zip"], paths: [deck, "/vault/archive.zip"] }) +
    `F.set("fs/previewImage", (p) => p.path === "${deck}" ? { image: "data:image/png;base64,iVBORw0KGgo=", paged: true, media: false } : { image: null });
     F.set("fs/reveal", null);`;
  const { page } = await open(setup);
  await page.waitForSelector('[data-pane="0"] >> text=First page · open in the app for the full document');
  check(
    (await page.getAttribute('[data-pane="0"] .vq-preview-card__image', "alt")) === "Preview of deck.pptx",
    "alt text",
  );
  check((await page.textContent('[data-pane="0"] .vq-preview-card__caption')) === "PPTX · 1.5 KB", "caption");
  await page.waitForSelector('[data-pane="1"] >> text=Preview isn\'t available for this file type');
  await page.click('[data-pane="0"] >> text=Show in file manager');
  await page.waitForFunction(() =>
    window.__FAKE__.requests().some((r) => r.method === "fs/reveal" && r.params.path === "/vault/deck.pptx"),
  );
  // Revealing a file deleted meanwhile turns the card into the missing message.
  await page.evaluate(() => {
    window.__BINARIES__.delete("/vault/archive.zip");
    window.__FAKE__.fail("fs/reveal", "No such file or directory");
  });
  await page.click('[data-pane="1"] >> text=Show in file manager');
  await page.waitForSelector('[data-pane="1"] >> text=This file no longer exists. It may have been moved or deleted.');
});

// The browser panel.
const syncs = (page) =>
  page.evaluate(() => window.__FAKE__.calls.filter((c) => c.cmd === "browser_sync").map((c) => c.args));

// Resolves once the viewport's size observers have had their next delivery.
// A size change reaches the panel at the next real frame, not on the faked
// clock; a late one would restart the panel's wait mid-step.
const sizesDelivered = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const viewport = document.querySelector(".vq-browser-panel__viewport");
        const observer = new ResizeObserver(() => {
          observer.disconnect();
          resolve();
        });
        observer.observe(viewport);
      }),
  );

test("the panel hides the native view 60 ms after its host is hidden and shows it 120 ms after it is back", async () => {
  const { page } = await open(fileSetup({ mode: "panel" }), { clock: true });
  await page.waitForSelector(".vq-browser-panel__viewport");
  await sizesDelivered(page);
  await page.clock.runFor(130);
  const first = await syncs(page);
  check(first.length === 1 && first[0].visible === true && first[0].width > 0, "shown once: " + JSON.stringify(first));
  await page.evaluate(() => window.__DOC__.setHostDisplay("none"));
  await page.clock.runFor(55);
  check((await syncs(page)).length === 1, "not hidden before 60 ms");
  await page.clock.runFor(10);
  const hidden = await syncs(page);
  check(
    hidden.length === 2 && JSON.stringify(hidden[1]) === '{"x":0,"y":0,"width":0,"height":0,"visible":false}',
    "hidden: " + JSON.stringify(hidden),
  );
  await page.evaluate(() => window.__DOC__.setHostDisplay("block"));
  await sizesDelivered(page);
  await page.clock.runFor(110);
  check((await syncs(page)).length === 2, "not shown before 120 ms");
  await page.clock.runFor(15);
  const back = await syncs(page);
  check(
    back.length === 3 && back[2].visible === true && back[2].y === first[0].y,
    "shown again: " + JSON.stringify(back),
  );
  await page.clock.runFor(1000);
  check((await syncs(page)).length === 3, "no repeats while nothing changes");
  await page.evaluate(() => window.__DOC__.unmount());
  const last = (await syncs(page)).at(-1);
  check(last.visible === false, "unmounting hides the native view");
});

test("a window resize sends no rectangle until 300 ms after the last resize, then one", async () => {
  const { page } = await open(fileSetup({ mode: "panel" }), { clock: true });
  await page.waitForSelector(".vq-browser-panel__viewport");
  await page.clock.runFor(130);
  await page.evaluate(() => addEventListener("resize", () => (window.__resizes = (window.__resizes ?? 0) + 1)));
  // The clock runs only once the page has had its resize event.
  const resize = async (width, count) => {
    await page.setViewportSize({ width, height: 700 });
    await page.waitForFunction((n) => window.__resizes === n, count, { polling: 10 });
  };
  await resize(1000, 1);
  await page.clock.runFor(200);
  await resize(900, 2);
  await page.clock.runFor(290);
  check((await syncs(page)).length === 1, "nothing during the resize");
  await page.clock.runFor(10 + 130);
  const after = await syncs(page);
  check(
    after.length === 2 && Math.round(after[1].width) === 900,
    "one rectangle of the new size: " + JSON.stringify(after),
  );
});

test("frames of the user's group replace the native view; an agent's frames are only stored", async () => {
  const { page } = await open(fileSetup({ mode: "panel" }), { clock: true });
  await page.waitForSelector(".vq-browser-panel__viewport");
  await page.clock.runFor(130);
  const pixel = "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAEBAQ==";
  await page.evaluate(
    (data) =>
      window.__FAKE__.event("tavolen://browser-frame", {
        group: "agent:abc-1234abcd/browser",
        data,
        width: 1,
        height: 1,
      }),
    pixel,
  );
  await page.clock.runFor(100);
  check((await page.$(".vq-browser-panel__frame")) === null, "an agent's frame changes nothing");
  await page.evaluate(
    (data) =>
      window.__FAKE__.event("tavolen://browser-frame", { group: "agent:root/browser", data, width: 1, height: 1 }),
    pixel,
  );
  await page.waitForSelector(".vq-browser-panel__frame");
  check(
    (await page.getAttribute(".vq-browser-panel__frame", "src")) === "data:image/jpeg;base64," + pixel,
    "the frame is shown",
  );
  check(
    (await page.getAttribute(".vq-browser-panel__frame", "alt")) === "Live view of the agent's browser",
    "alt text",
  );
  await page.clock.runFor(70);
  check((await syncs(page)).at(-1).visible === false, "frame mode hides the native view");
});

test("the address field navigates, and the engine notice is dismissed for good", async () => {
  const engine = (
    dismissed,
  ) => `F.set("config/get", (p) => ({ key: p.key, value: p.key === "browser.engine" ? "chromium" : p.key === "browser.relogin.dismissed" ? ${dismissed} : null }));
    F.set("cmd:browser_tabs", { tabs: [{ id: 1, url: "about:blank", title: "" }, { id: 2, url: "https://agent.example/", title: "A" }], active: 2 });
    F.set("resource/ownership", { resources: [{ resourceId: "browser.tab/2", owner: "agent:abc", group: "agent:abc-1234abcd/browser" }] });`;
  const { page } = await open(fileSetup({ mode: "panel" }) + engine("null"));
  await page.waitForSelector("text=You’re now browsing with Chromium — sign back in to your sites.");
  // The agent's active tab is not the panel's: the user's blank tab shows as empty.
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "ui_context/set"));
  check((await page.inputValue(".vq-browser-panel__address")) === "", "about:blank shows empty");
  await page.fill(".vq-browser-panel__address", "intranet/page");
  await page.press(".vq-browser-panel__address", "Enter");
  await page.fill(".vq-browser-panel__address", "file:///tmp/a.html");
  await page.press(".vq-browser-panel__address", "Enter");
  const urls = await page.evaluate(() =>
    window.__FAKE__.calls.filter((c) => c.cmd === "browser_navigate").map((c) => c.args.url),
  );
  check(
    JSON.stringify(urls) === '["https://intranet/page","file:///tmp/a.html"]',
    "navigations: " + JSON.stringify(urls),
  );
  await page.click('[aria-label="Dismiss"]');
  check((await page.$("text=You’re now browsing with Chromium")) === null, "gone once dismissed");
  const stored = await page.evaluate(() =>
    window.__FAKE__
      .requests()
      .filter((r) => r.method === "config/set")
      .map((r) => r.params),
  );
  check(
    JSON.stringify(stored) === '[{"key":"browser.relogin.dismissed","value":true}]',
    "stored: " + JSON.stringify(stored),
  );
  const again = await open(fileSetup({ mode: "panel" }) + engine("true"));
  await again.page.waitForFunction(
    () => window.__FAKE__.requests().filter((r) => r.method === "config/get").length >= 2,
  );
  // Both answers are given as the requests are made; a notice they asked for
  // would be rendered by React's scheduler before the second frame after them.
  await again.page.evaluate(
    () => new Promise((rendered) => requestAnimationFrame(() => requestAnimationFrame(() => rendered()))),
  );
  check((await again.page.$("text=You’re now browsing with Chromium")) === null, "not shown on the next start");
});

// Leaving the address field puts the tab's address back, however the focus
// left: WebKit gives the field a bare "blur" (no "focusout") when a click
// into the native pane takes the focus from the web view.
for (const [how, leave] of [
  [
    "a bare blur, as WebKit fires it",
    (page) => page.$eval(".vq-browser-panel__address", (f) => f.dispatchEvent(new FocusEvent("blur"))),
  ],
  ["the focus moving on", (page) => page.focus('[aria-label="Reload"]')],
])
  test("leaving the address field through " + how + " ends editing and shows the tab's address", async () => {
    const tabs = (url) => ({ kind: "tabs", tabs: [{ id: 1, url, title: "T" }], active: 1 });
    const { page, errors } = await open(
      fileSetup({ mode: "panel" }) + `F.set("cmd:browser_tabs", ${JSON.stringify(tabs("https://first.example/"))});`,
    );
    const field = ".vq-browser-panel__address";
    await page.waitForFunction((f) => document.querySelector(f)?.value === "https://first.example/", field);
    await page.fill(field, "half-typed");
    await leave(page);
    await page.waitForFunction((f) => document.querySelector(f).value === "https://first.example/", field);
    // No longer editing: the next page the tab shows (a link clicked in it) shows in the field.
    await page.evaluate((t) => window.__FAKE__.event("tavolen://browser", t), tabs("https://second.example/"));
    await page.waitForFunction((f) => document.querySelector(f).value === "https://second.example/", field);
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

// Pieces of model text that the Markdown parser turns into markup the
// sanitiser keeps, changes or drops: targets and titles of every kind,
// raw HTML, character references, images, task lists and tables.
const MARKDOWN_PIECES = [
  "## Part 7\n\n",
  "A paragraph with **bold** text, a [link](https://example.com/7) and `code`.\n\n",
  "- one item\n- another item\n\n",
  "```js\nconst value = 7;\n\nconsole.log(value < 8 && \"a\" & 'b');\n```\n\n",
  '```c"++&amp;\nx\n```\n\n',
  "3. three\n4. four\n\n0. zero\n\n",
  "| a | b | c |\n|:--|:-:|--:|\n| 1 | **2** | `3` |\n\n",
  "> quoted  \n> line\n\n---\n\n~~gone~~ *em*\n\n",
  '[t](https://e.com/?a=1&b=2 "A \\"title\\" & more") ',
  "[r](docs/readme.md) [f](#part) [m](mailto:me@example.com) [e]() ",
  ...["javascript:alert(1)", "data:text/html,x", "vbscript:x", "irc://irc.example.net/room", "xmpp:me@example.com"],
  ...["tavolen-thread:T1", "tavolen-agent:a?thread=T1", "file:///tmp/a.txt", "HTTPS://E.COM", "https://e.com/a/>"],
  ...['https://e.com " padded "', 'https://e.com "a -->"', 'https://e.com "</style>"', 'https://e.com "x ]> y"'],
  ...["<https://e.com/a b>", "https://e.com/\u00a0x", "<https://e.com/a\u2028b>"],
  "www.example.com and https://example.org/path?x=<1>. ",
  "![alt](https://example.com/a.png) ![x](javascript:x) ",
  "- [x] done\n- [ ] open\n\n",
  '<script>alert(1)</script>\n\n<img src=x onerror="alert(1)">\n\n',
  "<!-- note -->\n\n<pre>\nraw\n</pre>\n\n<b>inline</b> <div>x</div>\n\n",
  "&copy; &amp; &lt;tag&gt; &#x41; &unknown; a < b > c \"q\" 'a'\n\n",
  "Smile 😀 here, a NUL \u0000 and a tab\there.\r\n\r\n",
  "Line  \nbreak\\\nand more.\n\n",
  "    indented code <b>\n\n",
].map((piece) => (piece.includes("\n") || piece.endsWith(" ") ? piece : `[a link](${piece}) `));

test("Markdown shown without the sanitiser's pass reads as the sanitiser would hand it back", async () => {
  const { page, errors } = await open(fileSetup({}));
  const texts = [
    ...MARKDOWN_PIECES,
    ...fc
      .sample(
        fc.array(fc.oneof(fc.constantFrom(...MARKDOWN_PIECES), fc.string({ maxLength: 12 })), { maxLength: 12 }),
        { numRuns: 400, seed: 20261216 },
      )
      .map((pieces) => pieces.join("")),
  ];
  const { differing, plain } = await page.evaluate((texts) => {
    const { html, sanitise, purify } = window.__MARKDOWN__;
    const shown = document.createElement("div");
    const reference = document.createElement("div");
    const differing = [];
    let plain = 0;
    for (const text of texts) {
      const markup = html(text);
      const fast = sanitise(markup);
      const full = purify(markup);
      if (fast === markup) plain++;
      shown.innerHTML = fast;
      reference.innerHTML = full;
      if (!shown.isEqualNode(reference)) differing.push({ text, fast, full });
    }
    return { differing, plain };
  }, texts);
  check(differing.length === 0, "shown differently: " + JSON.stringify(differing.slice(0, 3)));
  // Both ways are taken: most texts hold something the sanitiser changes.
  check(plain >= 20 && plain < texts.length, `${plain} of ${texts.length} texts skipped the sanitiser's pass`);
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  enterLoopbackNamespace();
  const root = await buildDocumentPage();
  await placeFiles(root, await viewerFiles());
  harness = await startHarness({ root });
  const { passed, failed } = await runSelected(tests, {
    describe: (e) => (e instanceof Failure ? e.message : e.stack),
    afterEach: async () => {
      await harness.closeOpenedPages();
    },
  });
  await harness.close();
  await rm(root, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}
