// Browser tests of the block editor on its test-only page (built here from
// browser-tests/editor-page/, never part of the application's bundle), in
// Debian's Chromium with the fake shell bridge. Timers run on Playwright's
// page clock, so the 120 ms commit and the 180 ms highlighting are stepped,
// not slept through.
import { createHash } from "node:crypto";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { startHarness } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });

// Builds the test page into a temporary folder.
export async function buildEditorPage() {
  const outDir = await mkdtemp(path.join(tmpdir(), "tavolen-editor-page-"));
  await build({
    configFile: false,
    root: path.join(here, "editor-page"),
    base: "./",
    logLevel: "warn",
    plugins: [react()],
    build: {
      outDir,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      chunkSizeWarningLimit: 5000,
      minify: !process.env.TAVOLEN_NO_MINIFY,
    },
  });
  return outDir;
}

class Failure extends Error {}
function check(condition, message) {
  if (!condition) throw new Failure(message);
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

let harness;

async function openEditor(value, { docPath = "notes/plan.md" } = {}) {
  const setup = `window.__EDITOR_SETUP__ = ${JSON.stringify({ value, docPath })};
    window.__FAKE__.set("fs/writeFileBase64", null);`;
  const opened = await harness.openPage(setup, {
    waitFor: ".vq-editor-page",
    beforeLoad: (page) => page.clock.install(),
  });
  // From here on time moves only when a test moves it.
  const now = await opened.page.evaluate(() => Date.now());
  await opened.page.clock.pauseAt(now + 1000);
  return opened;
}

const recorder = (page) => page.evaluate(() => window.__EDITOR__);
const lastChange = async (page) => (await recorder(page)).changes.at(-1);
const blockTypes = (page) => page.$$eval(".vq-editor-page > .vq-block", (blocks) => blocks.map((b) => b.dataset.type));

// Puts the caret at the end of the content of the n-th block (document order).
async function caretAtEnd(page, n, where = ".vq-content") {
  await page.evaluate(
    ([index, selector]) => {
      const block = document.querySelectorAll(".vq-block")[index];
      const area = block.querySelector(selector) ?? block;
      const range = document.createRange();
      range.selectNodeContents(area);
      range.collapse(false);
      document.querySelector(".vq-editor-page").focus();
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    },
    [n, where],
  );
}

async function commitWait(page) {
  await page.clock.runFor(130);
}

async function dispatchClipboard(page, type, data) {
  return page.evaluate(
    async ([type, data]) => {
      const transfer = new DataTransfer();
      for (const [format, value] of Object.entries(data.strings ?? {})) transfer.setData(format, value);
      for (const file of data.files ?? [])
        transfer.items.add(new File([new Uint8Array(file.bytes)], file.name, { type: file.type }));
      const event = new ClipboardEvent(type, { clipboardData: transfer, bubbles: true, cancelable: true });
      document.querySelector(".vq-editor-page").dispatchEvent(event);
      return transfer.getData("text/plain");
    },
    [type, data],
  );
}

test("typing **x** stays as typed in its block and becomes bold once the caret leaves", async () => {
  const { page, errors } = await openEditor("first\n\nsecond");
  await caretAtEnd(page, 0);
  await page.keyboard.type(" **x**");
  await commitWait(page);
  check((await lastChange(page)) === "first **x**\n\nsecond", "typed text saved as typed: " + (await lastChange(page)));
  check((await page.$(".vq-block strong")) === null, "no bold while the caret is in the block");
  await caretAtEnd(page, 1);
  await page.keyboard.type("!");
  await commitWait(page);
  check((await page.textContent(".vq-block strong")) === "x", "bold once the caret left");
  check((await lastChange(page)) === "first **x**\n\nsecond!", "text: " + (await lastChange(page)));
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("## and Space make an empty heading; a fence with py and Enter makes a code block", async () => {
  const { page } = await openEditor("");
  await caretAtEnd(page, 0);
  await page.keyboard.type("##");
  await page.keyboard.press("Space");
  check(JSON.stringify(await blockTypes(page)) === '["heading"]', "heading: " + (await blockTypes(page)));
  check((await page.getAttribute(".vq-block", "data-level")) === "2", "level 2");
  await page.keyboard.type("Title");
  await page.keyboard.press("Enter");
  await page.keyboard.type("```py");
  await page.keyboard.press("Enter");
  check(JSON.stringify(await blockTypes(page)) === '["heading","code"]', "code: " + (await blockTypes(page)));
  await page.keyboard.type("x = 1");
  await page.keyboard.press("Enter");
  await page.keyboard.type("y");
  await commitWait(page);
  check(
    (await lastChange(page)) === "## Title\n\n```py\nx = 1\ny\n```",
    "text: " + JSON.stringify(await lastChange(page)),
  );
});

test("Enter continues filled list items, leaves empty ones, and splits a numbered item", async () => {
  const { page } = await openEditor("- a\n  - b\n    -\n\n3. abcd");
  await caretAtEnd(page, 0);
  await page.keyboard.press("Enter");
  await page.keyboard.type("n");
  await commitWait(page);
  check(
    (await lastChange(page)) === "- a\n- n\n  - b\n    -\n3. abcd",
    "continued: " + JSON.stringify(await lastChange(page)),
  );
  // the empty item at depth 2 goes to depth 1, then leaves the list
  await caretAtEnd(page, 3);
  await page.keyboard.press("Enter");
  check((await page.getAttribute(".vq-block >> nth=3", "data-depth")) === "1", "outdented to depth 1");
  await page.keyboard.press("Enter");
  check((await page.getAttribute(".vq-block >> nth=3", "data-depth")) === "0", "outdented to depth 0");
  await page.keyboard.press("Enter");
  check((await page.getAttribute(".vq-block >> nth=3", "data-type")) === "paragraph", "left the list");
  await page.evaluate(() => {
    const items = document.querySelectorAll('.vq-block[data-type="ordered"] .vq-content');
    const text = items[items.length - 1].firstChild;
    getSelection().collapse(text, 2);
  });
  await page.keyboard.press("Enter");
  check(
    (await lastChange(page)).endsWith("3. ab\n4. cd"),
    "split numbered item: " + JSON.stringify(await lastChange(page)),
  );
  check(
    (await page.evaluate(() => getSelection().anchorNode.parentElement.closest(".vq-block").dataset.number)) === "4",
    "caret in item 4",
  );
});

test("Tab indents a list item at most one level below the item above; Shift+Tab outdents", async () => {
  const { page } = await openEditor("para\n\n- a\n\n- b");
  await caretAtEnd(page, 1);
  await page.keyboard.press("Tab");
  check((await page.getAttribute(".vq-block >> nth=1", "data-depth")) === "0", "no indent under a paragraph");
  await caretAtEnd(page, 2);
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  check((await lastChange(page)) === "para\n\n- a\n  - b", "one level: " + JSON.stringify(await lastChange(page)));
  await page.keyboard.press("Shift+Tab");
  check((await lastChange(page)) === "para\n\n- a\n- b", "outdented: " + JSON.stringify(await lastChange(page)));
});

test("Escape selects a block; copy gives its Markdown, Backspace removes it", async () => {
  const { page } = await openEditor("# Head\n\n- item\n\nlast");
  await caretAtEnd(page, 1);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Shift+ArrowUp");
  check((await page.$$(".vq-block--selected")).length === 2, "two blocks selected");
  await page.keyboard.press("Control+c");
  const { clipboard } = await recorder(page);
  check(clipboard.at(-1) === "# Head\n\n- item", "copied Markdown: " + JSON.stringify(clipboard));
  await page.keyboard.press("Backspace");
  check((await lastChange(page)) === "last", "removed: " + JSON.stringify(await lastChange(page)));
});

test("undo and redo step through commits, and a change from outside clears the history", async () => {
  const { page } = await openEditor("one");
  await caretAtEnd(page, 0);
  await page.keyboard.type(" two");
  await commitWait(page);
  await page.keyboard.type(" three");
  await commitWait(page);
  await page.keyboard.press("Control+z");
  check((await lastChange(page)) === "one two", "undo once: " + (await lastChange(page)));
  await page.keyboard.press("Control+z");
  check((await lastChange(page)) === "one", "undo twice: " + (await lastChange(page)));
  await page.keyboard.press("Control+Shift+z");
  check((await lastChange(page)) === "one two", "redo: " + (await lastChange(page)));
  await page.evaluate(() => window.__EDITOR__.setValue("from disk"));
  await page.waitForFunction(() => document.querySelector(".vq-content").textContent === "from disk");
  const before = (await recorder(page)).changes.length;
  await caretAtEnd(page, 0);
  await page.keyboard.press("Control+z");
  check((await recorder(page)).changes.length === before, "undo after a reload does nothing");
  check((await page.textContent(".vq-content")) === "from disk", "text kept");
});

test("the undo history keeps at most 100 steps", async () => {
  const { page } = await openEditor("x");
  await caretAtEnd(page, 0);
  for (let i = 0; i < 105; i++) {
    await page.keyboard.type("y");
    await commitWait(page);
  }
  for (let i = 0; i < 110; i++) await page.keyboard.press("Control+z");
  check((await lastChange(page)) === "x" + "y".repeat(5), "oldest steps dropped: " + (await lastChange(page)));
});

test("copying a whole heading gives its Markdown; part of it stays plain text", async () => {
  const { page } = await openEditor("## Plan\n\ntext");
  await page.evaluate(() => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelector(".vq-content"));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  check((await dispatchClipboard(page, "copy", {})) === "## Plan", "whole heading");
  await page.evaluate(() => {
    const text = document.querySelector(".vq-content").firstChild;
    getSelection().setBaseAndExtent(text, 0, text, 2);
  });
  check((await dispatchClipboard(page, "copy", {})) === "", "part: the webview's own copy");
});

test("paste parses the plain text and never inserts the clipboard's HTML", async () => {
  const { page } = await openEditor("start");
  await caretAtEnd(page, 0);
  await dispatchClipboard(page, "paste", {
    strings: { "text/plain": "- one\n- two", "text/html": '<img src=x onerror="window.__pwned=1"><b>one</b>' },
  });
  check((await page.$(".vq-editor-page img")) === null, "no element from the HTML");
  check(
    (await lastChange(page)) === "start\n\n- one\n- two",
    "pasted blocks: " + JSON.stringify(await lastChange(page)),
  );
  await dispatchClipboard(page, "paste", { strings: { "text/plain": "<b>tag</b> and **bold**" } });
  await commitWait(page);
  check((await page.$(".vq-editor-page b")) === null, "markup stays text");
  check((await page.textContent(".vq-block >> nth=2")).includes("<b>tag</b>"), "markup shown as text");
  check(!(await page.evaluate(() => window.__pwned)), "no script ran");
});

test("a pasted image is saved beside the document under its hash and inserted", async () => {
  const { page, errors } = await openEditor("see");
  await caretAtEnd(page, 0);
  const bytes = [0x89, 0x50, 0x4e, 0x47, 1, 2, 3, 4, 5];
  await dispatchClipboard(page, "paste", { files: [{ name: "image.png", type: "image/png", bytes }] });
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "fs/writeFileBase64"));
  const hex = createHash("sha256").update(Buffer.from(bytes)).digest("hex").slice(0, 8);
  const request = (await page.evaluate(() => window.__FAKE__.requests())).find(
    (r) => r.method === "fs/writeFileBase64",
  );
  check(request.params.path === `notes/assets/image-${hex}.png`, "path: " + request.params.path);
  check(request.params.data === Buffer.from(bytes).toString("base64"), "data in Base64");
  await page.waitForFunction(() => window.__EDITOR__.changes.length > 0);
  check((await lastChange(page)) === `see![](assets/image-${hex}.png)`, "inserted: " + (await lastChange(page)));
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("a toggle's caret and a task's checkbox change the text", async () => {
  const { page } = await openEditor("<details><summary>More</summary>\n\ninside\n\n</details>\n\n- [ ] task");
  await page.click(".vq-toggle-caret");
  check(
    (await lastChange(page)).startsWith("<details open><summary>More</summary>"),
    "opened: " + (await lastChange(page)),
  );
  check((await page.getAttribute(".vq-toggle-caret", "aria-label")) === "Collapse toggle", "aria label");
  await page.click(".vq-toggle-caret");
  check((await lastChange(page)).startsWith("<details><summary>More</summary>"), "closed again");
  await page.click(".vq-checkbox");
  check((await lastChange(page)).endsWith("- [x] task"), "checked: " + (await lastChange(page)));
});

test("code is highlighted 180 ms after the last input in it", async () => {
  const { page } = await openEditor("```python\nx = 1\n```");
  await page.waitForSelector(".vq-block[data-highlighted] .tok-number");
  await caretAtEnd(page, 0, ".vq-code-source");
  await page.keyboard.type("  # note");
  await page.clock.runFor(150);
  check((await page.$(".tok-comment")) === null, "not before 180 ms");
  await page.clock.runFor(40);
  await page.waitForSelector(".tok-comment");
});

test("clicking a formula shows its source; it turns back into a formula once the caret leaves", async () => {
  const { page, errors } = await openEditor("$$\na^2\n$$\n\nafter");
  await page.waitForSelector(".vq-block--math .katex");
  await page.click(".vq-block--math");
  check(
    JSON.stringify(await blockTypes(page)) === '["paragraph","paragraph"]',
    "source shown: " + (await blockTypes(page)),
  );
  check((await page.textContent(".vq-content")) === "$$a^2$$", "source text");
  await caretAtEnd(page, 1);
  await page.keyboard.type("!");
  await commitWait(page);
  check(
    JSON.stringify(await blockTypes(page)) === '["math","paragraph"]',
    "formula again: " + (await blockTypes(page)),
  );
  check((await lastChange(page)) === "$$\na^2\n$$\n\nafter!", "text: " + JSON.stringify(await lastChange(page)));
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("composition holds the commit until it ends", async () => {
  const { page } = await openEditor("a");
  await caretAtEnd(page, 0);
  await page.evaluate(() =>
    document
      .querySelector(".vq-editor-page")
      .dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true })),
  );
  await page.keyboard.insertText("か");
  await page.clock.runFor(500);
  check((await recorder(page)).changes.length === 0, "no commit while composing");
  await page.evaluate(() =>
    document.querySelector(".vq-editor-page").dispatchEvent(new CompositionEvent("compositionend", { bubbles: true })),
  );
  await commitWait(page);
  check((await lastChange(page)) === "aか", "committed after: " + (await lastChange(page)));
});

// Run directly: build the page, run every test (TAVOLEN_WEB_TESTS filters by name).
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = await buildEditorPage();
  harness = await startHarness({ root });
  const only = process.env.TAVOLEN_WEB_TESTS;
  let passed = 0;
  let failed = 0;
  for (const t of tests.filter((t) => !only || t.name.includes(only))) {
    try {
      await t.fn();
      passed++;
      console.log("ok   " + t.name);
    } catch (e) {
      failed++;
      console.log("FAIL " + t.name + "\n     " + (e instanceof Failure ? e.message : e.stack));
    }
  }
  await harness.close();
  await rm(root, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}
