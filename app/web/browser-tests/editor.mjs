// Browser tests of the block editor on its test-only page (built from
// browser-tests/editor-page/, never part of the application's bundle), in
// Debian's Chromium with the fake shell bridge. Timers run on Playwright's
// page clock, so the 120 ms commit and the 180 ms highlighting are stepped,
// not slept through.
import { createHash } from "node:crypto";
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";
import { buildEditorPage } from "./testPages.mjs";
import { installClock, pauseClock } from "./pausedClock.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { runSelected } from "./selection.mjs";
import { EDITING_CASES, MENU_CASES, PAGE_HELPERS, runCase, TABLE_KEYBOARD_CASES } from "./editorCases.mjs";

export { buildEditorPage };

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });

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
    beforeLoad: installClock,
  });
  // From here on time moves only when a test moves it.
  await pauseClock(opened.page);
  return opened;
}

const recorder = (page) => page.evaluate(() => window.__EDITOR__);
const lastChange = async (page) => (await recorder(page)).changes.at(-1);
// The page's top-level blocks: on the page itself or in one of its sections.
const TOP_BLOCKS = ".vq-editor-page > .vq-block, .vq-editor-page > .vq-section > .vq-block";
const blockTypes = (page) => page.$$eval(TOP_BLOCKS, (blocks) => blocks.map((b) => b.dataset.type));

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

test("a formula and a code block far down a long document are typeset and given their bar once scrolled near", async () => {
  const lines = Array.from({ length: 300 }, (_, i) => "line " + i);
  const { page, errors } = await openEditor([...lines, "$$\nx^2\n$$", "```js\nlet a = 1;\n```"].join("\n\n"));
  // The rest of the document renders in the tasks after the first frame.
  await page.clock.runFor(1000);
  await page.waitForSelector(".vq-editor-page:not([aria-busy])");
  const prepared = () =>
    page.evaluate(() => ({
      typeset: !document.querySelector('.vq-block[data-type="math"] .vq-typeset-pending'),
      bar: !!document.querySelector('.vq-block[data-type="code"] .vq-code-bar'),
    }));
  const before = await prepared();
  check(!before.typeset && !before.bar, "prepared while far from the view: " + JSON.stringify(before));
  await page.evaluate(() => document.querySelector('.vq-block[data-type="code"]').scrollIntoView());
  await page.waitForFunction(
    () =>
      !document.querySelector('.vq-block[data-type="math"] .vq-typeset-pending') &&
      !!document.querySelector('.vq-block[data-type="code"] .vq-code-bar'),
    null,
    { timeout: 10_000 },
  );
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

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

test("a long document is written whole while its end is still being rendered, and later edits anywhere land", async () => {
  const lines = Array.from({ length: 400 }, (_, i) => "line " + i);
  const text = lines.join("\n\n") + "\n\n- [ ] last";
  const { page, errors } = await openEditor("");
  await page.evaluate((value) => window.__EDITOR__.setValue(value), text);
  await page.waitForSelector(".vq-editor-page[aria-busy]");
  check((await page.$$(".vq-block")).length < 401, "the end renders after the first frame");
  await caretAtEnd(page, 0);
  await page.keyboard.type("!");
  await commitWait(page);
  const typed = text.replace("line 0", "line 0!");
  check((await lastChange(page)) === typed, "whole text: " + (await lastChange(page))?.slice(-40));
  check((await page.$(".vq-editor-page[aria-busy]")) === null, "rendered to the end");
  // Blocks unchanged at the last commit are read again once changed.
  await page.click(".vq-checkbox");
  check(
    (await lastChange(page)) === typed.replace("- [ ] last", "- [x] last"),
    "checkbox: " + (await lastChange(page))?.slice(-20),
  );
  await caretAtEnd(page, 300);
  await page.keyboard.type("?");
  await commitWait(page);
  const expected = typed.replace("- [ ] last", "- [x] last").replace("line 300\n", "line 300?\n");
  check(
    (await lastChange(page)) === expected,
    "edit far down: " +
      JSON.stringify((await lastChange(page))?.split("\n\n").filter((l, i) => l !== expected.split("\n\n")[i])),
  );
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("a long document read ahead while the page is idle is written as edited afterwards, wherever the edit is", async () => {
  // Six blocks per part: heading, paragraph, task, code, toggle and the
  // paragraph inside it.
  const part = (i) =>
    [
      "## Heading " + i,
      "Text with **bold** " + i,
      "- [ ] task " + i,
      "```js\ncode(" + i + ");\n```",
      "<details><summary>Fold " + i + "</summary>\n\ninside " + i + "\n\n</details>",
    ].join("\n\n");
  let text = Array.from({ length: 60 }, (_, i) => part(i)).join("\n\n");
  const { page, errors } = await openEditor("");
  // Idle callbacks asked for and not yet run: none left once the page is read.
  await page.evaluate(() => {
    const idle = (window.__idle = { asked: 0, pending: new Set() });
    const request = window.requestIdleCallback.bind(window);
    const cancel = window.cancelIdleCallback.bind(window);
    window.requestIdleCallback = (callback, options) => {
      const id = request((deadline) => {
        idle.pending.delete(id);
        callback(deadline);
      }, options);
      idle.asked++;
      idle.pending.add(id);
      return id;
    };
    window.cancelIdleCallback = (id) => {
      idle.pending.delete(id);
      cancel(id);
    };
  });
  await page.evaluate((value) => window.__EDITOR__.setValue(value), text);
  const readAhead = () =>
    page.evaluate(
      () => window.__idle.asked > 0 && window.__idle.pending.size === 0 && !document.querySelector("[aria-busy]"),
    );
  for (let i = 0; i < 200 && !(await readAhead()); i++) await page.clock.runFor(50);
  check(await readAhead(), "the page was read ahead");
  const expectChange = async (what, from, to) => {
    text = text.replace(from, to);
    const got = (await lastChange(page)) ?? "";
    const at = [...text].findIndex((c, i) => got[i] !== c);
    check(got === text, what + ": " + JSON.stringify(got.slice(Math.max(0, at - 40), at + 40)));
  };
  // Blocks in document order, nested ones included: part i starts at 6 i.
  await caretAtEnd(page, 6 * 50 + 1);
  await page.keyboard.type("!");
  await commitWait(page);
  await expectChange("typed far down", "**bold** 50\n", "**bold** 50!\n");
  await page.locator(".vq-checkbox").nth(40).click();
  await expectChange("a task checked", "- [ ] task 40\n", "- [x] task 40\n");
  await page.locator(".vq-toggle-caret").nth(30).click();
  await expectChange("a toggle opened", "<details><summary>Fold 30<", "<details open><summary>Fold 30<");
  await caretAtEnd(page, 6 * 30 + 5);
  await page.keyboard.type(" too");
  await commitWait(page);
  await expectChange("typed inside the opened toggle", "inside 30\n", "inside 30 too\n");
  await caretAtEnd(page, 6 * 10 + 2);
  await page.keyboard.press("Enter");
  await page.keyboard.type("new");
  await commitWait(page);
  await expectChange("a list continued", "- [ ] task 10\n", "- [ ] task 10\n- [ ] new\n");
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

for (const testCase of [...EDITING_CASES, ...TABLE_KEYBOARD_CASES, ...MENU_CASES].filter((c) => c.chromium !== false)) {
  test(testCase.name, async () => {
    const { page, errors } = await openEditor(testCase.text);
    await page.evaluate(PAGE_HELPERS);
    await runCase(testCase, {
      script: (source, ...args) => page.evaluate(([body, values]) => new Function(body)(...values), [source, args]),
      type: (characters) => page.keyboard.type(characters),
      key: (name) => page.keyboard.press(name),
      chord: (names) => page.keyboard.press(names.join("+")),
      idle: () => page.clock.runFor(100),
    });
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });
}

// ---- Tables ----

const cell = (row, column) =>
  row < 0
    ? `.vq-block[data-type=table] thead th >> nth=${column}`
    : `.vq-block[data-type=table] tbody tr >> nth=${row} >> td >> nth=${column}`;

async function tableMenu(page, row, column, item) {
  await page.click(cell(row, column), { button: "right", position: { x: 30, y: 10 } });
  await page.click(`.vq-menu [role^=menuitem]:text-is("${item}")`);
}

test("table menu: columns and rows are inserted and deleted; the only row stays, the only column takes the table", async () => {
  const { page, errors } = await openEditor("| A | B |\n| --- | --- |\n| 1 | 2 |");
  await tableMenu(page, -1, 1, "Insert column left");
  check(
    (await lastChange(page)) === "| A | Column 3 | B |\n| --- | --- | --- |\n| 1 |  | 2 |",
    "inserted left of B: " + JSON.stringify(await lastChange(page)),
  );
  await tableMenu(page, 0, 0, "Insert row below");
  check((await lastChange(page)).endsWith("| 1 |  | 2 |\n|  |  |  |"), "row below: " + (await lastChange(page)));
  await tableMenu(page, 1, 0, "Delete row");
  await tableMenu(page, 0, 2, "Delete column");
  check(
    (await lastChange(page)) === "| A | Column 3 |\n| --- | --- |\n| 1 |  |",
    "deleted: " + JSON.stringify(await lastChange(page)),
  );
  const count = (await recorder(page)).changes.length;
  await tableMenu(page, 0, 0, "Delete row");
  check((await recorder(page)).changes.length === count, "the only row stays");

  const single = await openEditor("| A | B |\n| --- | --- |\n| 1 | 2 |\n\nafter");
  await tableMenu(single.page, 0, 0, "Delete column");
  check((await lastChange(single.page)).startsWith("| B |\n| --- |\n| 2 |"), "one column left");
  await tableMenu(single.page, 0, 0, "Delete column");
  check(
    (await lastChange(single.page)) === "after",
    "the table went: " + JSON.stringify(await lastChange(single.page)),
  );
  check(
    errors.length === 0 && single.errors.length === 0,
    "console errors: " + errors.concat(single.errors).join("; "),
  );
});

test("a sort cycle writes each order and the third click restores the order from before the first", async () => {
  const { page } = await openEditor("| N | M |\n| --- | --- |\n| 10 | a |\n| 9 | b |\n| x | c |");
  const column = async () =>
    (await lastChange(page))
      .split("\n")
      .slice(2)
      .map((line) => line.split("|")[1].trim());
  const sort = `${cell(-1, 0)} >> .vq-sort`;
  await page.click(sort);
  check(JSON.stringify(await column()) === '["9","10","x"]', "ascending: " + (await column()));
  check((await page.getAttribute(sort, "aria-label")) === "Sorted ascending, click to sort descending", "label");
  await page.click(sort);
  check(JSON.stringify(await column()) === '["x","10","9"]', "descending: " + (await column()));
  await page.click(sort);
  check(JSON.stringify(await column()) === '["10","9","x"]', "restored: " + (await column()));
  check((await page.textContent(sort)) === "↕", "no sort shown");
});

test("a sort writes every cell, the row heights and the rest of the document in the new order; undo steps back", async () => {
  const rows = ["| 10 | **ten** | a, b |", "| 9 | *nine* | c |", "| x | `ex` |  |"];
  const table = (order, heights) =>
    "Stock\n\n| N | Name | Tags |\n| --- | --- | --- |\n" +
    order.map((i) => rows[i]).join("\n") +
    `\n<!-- tavolen:table row-heights=${heights} -->\n\nAfter the table.`;
  const original = table([0, 1, 2], "40,50,60");
  const ascending = table([1, 0, 2], "50,40,60");
  const descending = table([2, 0, 1], "60,40,50");
  const { page, errors } = await openEditor(original);
  const sort = `${cell(-1, 0)} >> .vq-sort`;
  for (const [step, expected] of [
    ["ascending", ascending],
    ["descending", descending],
    ["restored", original],
  ]) {
    await page.click(sort);
    check((await lastChange(page)) === expected, step + ": " + JSON.stringify(await lastChange(page)));
  }
  await caretAtEnd(page, 0);
  for (const [step, expected] of [
    ["undo to descending", descending],
    ["undo to ascending", ascending],
    ["undo to the first order", original],
  ]) {
    await page.keyboard.press("Control+z");
    check((await lastChange(page)) === expected, step + ": " + JSON.stringify(await lastChange(page)));
  }
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

// The table as a full rebuild leaves it: the page opened on `text`, then the
// table built afresh from what it reads back ("Text" for a text column
// changes nothing else). The written text and the body's elements.
async function rebuiltTable(text) {
  const { page, errors } = await openEditor(text);
  await page.$eval(".vq-block[data-type=table]", (block) => (block.dataset.before = "rebuild"));
  await tableMenu(page, 0, 1, "Text");
  check(!(await page.$(".vq-block[data-type=table][data-before]")), "the table was built afresh");
  const written = (await lastChange(page)) ?? text;
  const body = await page.$eval(".vq-block[data-type=table] tbody", (tbody) => tbody.innerHTML);
  check(errors.length === 0, "console errors: " + errors.join("; "));
  return { written, body };
}

test("a sort writes and shows what rebuilding the table in the sorted order gives, with escapes, marks, lists and empty cells; undo steps back", async () => {
  const rows = [
    "| 10 | a \\| b | **bold** and *it* | - one<br>- two |",
    "| 9 |  | `co de` and ~~gone~~ | 1. first |",
    "| x | \\*not it\\* | [link](https://example.com) | - [x] done<br>- [ ] open |",
    "| -2.5 | back\\\\slash | *it **both*** |  |",
    "|  | plain |  | 2. second |",
  ];
  const heights = [70, 45, 70, 46, 47];
  const table = (order) =>
    "Stock\n\n| N | Text | Marks | Lists |\n| --- | --- | --- | --- |\n" +
    order.map((i) => rows[i]).join("\n") +
    `\n<!-- tavolen:table row-heights=${order.map((i) => heights[i]).join(",")} -->\n\nAfter the table.`;
  const original = table([0, 1, 2, 3, 4]);
  const { page, errors } = await openEditor(original);
  const sort = `${cell(-1, 0)} >> .vq-sort`;
  const written = [original];
  for (const [step, order] of [
    ["ascending", [4, 3, 1, 0, 2]],
    ["descending", [2, 0, 1, 3, 4]],
    ["restored", [0, 1, 2, 3, 4]],
  ]) {
    await page.click(sort);
    const rebuilt = await rebuiltTable(table(order));
    const text = await lastChange(page);
    check(
      text === rebuilt.written,
      `${step}: ${JSON.stringify(text)}\n     rebuilt: ${JSON.stringify(rebuilt.written)}`,
    );
    const body = await page.$eval(".vq-block[data-type=table] tbody", (tbody) => tbody.innerHTML);
    check(body === rebuilt.body, `${step}: the rows shown differ from the rebuilt ones`);
    written.push(text);
  }
  await caretAtEnd(page, 0);
  for (const step of ["descending", "ascending", "the first order"]) {
    written.pop();
    await page.keyboard.press("Control+z");
    check(
      (await lastChange(page)) === written.at(-1),
      "undo to " + step + ": " + JSON.stringify(await lastChange(page)),
    );
  }
  check((await page.textContent(sort)) === "↕", "no sort shown after undo");
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("a column resizes from the right edge of any of its cells", async () => {
  const { page } = await openEditor("| A | B |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |");
  const last = await page.$eval(cell(2, 0), (td) => td.getBoundingClientRect().toJSON());
  const y = last.top + last.height / 2;
  await page.waitForFunction(
    ([x, y]) => document.elementFromPoint(x, y)?.classList.contains("vq-col-resize"),
    [last.right - 1, y],
  );
  await page.mouse.move(last.right - 1, y);
  await page.mouse.down();
  await page.mouse.move(last.right + 60, y, { steps: 4 });
  await page.mouse.up();
  const widths = /<!-- tavolen:table widths=(\d+),(\d+) -->$/.exec(await lastChange(page));
  check(
    widths && Math.abs(Number(widths[1]) - (last.width + 61)) <= 2,
    "widened by the drag: " + (await lastChange(page)),
  );
});

test("resizing a column never goes below 96 px and writes a width for every column", async () => {
  const { page } = await openEditor("| A | B |\n| --- | --- |\n| 1 | 2 |");
  const handle = await page.$(`${cell(-1, 0)} >> .vq-col-resize`);
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + 1, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x - 400, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  const match = /<!-- tavolen:table widths=(\d+),(\d+) -->$/.exec(await lastChange(page));
  check(match && Number(match[1]) === 96 && Number(match[2]) >= 96, "widths: " + (await lastChange(page)));
  // The next drag starts from the widths shown (stretched to the page's width).
  const shown = await page.$eval(cell(-1, 0), (th) => th.getBoundingClientRect().width);
  const wider = await page.$(`${cell(-1, 0)} >> .vq-col-resize`);
  const at = await wider.boundingBox();
  await page.mouse.move(at.x + 1, at.y + 5);
  await page.mouse.down();
  await page.mouse.move(at.x + 102, at.y + 5, { steps: 4 });
  await page.mouse.up();
  const grown = /widths=(\d+),/.exec(await lastChange(page));
  check(
    grown && Math.abs(Number(grown[1]) - (shown + 100)) <= 2,
    "grown by the pointer's travel: " + (await lastChange(page)),
  );
});

test("select cells: a single column sets its value, a multi column toggles values in the order chosen", async () => {
  const { page } = await openEditor(
    "| S | M |\n| --- | --- |\n|  |  |\n<!-- tavolen:table col:0=select(single)[a,b] col:1=select(multi)[x,y] -->",
  );
  check((await page.textContent(`${cell(0, 0)} >> .vq-select-cell`)).startsWith("Select…"), "placeholder");
  await page.click(`${cell(0, 0)} >> .vq-select-cell`);
  await page.click('.vq-menu [role^=menuitem]:text-is("b")');
  check((await lastChange(page)).split("\n")[2] === "| b |  |", "single: " + (await lastChange(page)));
  await page.click(`${cell(0, 1)} >> .vq-select-cell`);
  await page.click('.vq-menu [role^=menuitem]:text-is("y")');
  await page.click('.vq-menu [role^=menuitem]:text-is("x")');
  check((await lastChange(page)).split("\n")[2] === "| b | y, x |", "multi: " + (await lastChange(page)));
  check((await page.$$(`${cell(0, 1)} >> .vq-pill`)).length === 2, "two pills");
  check((await lastChange(page)).endsWith("col:1=select(multi)[x,y] -->"), "comment kept");
});

test("changing a column's type through the menu writes its options; multi to single keeps the first value", async () => {
  const { page } = await openEditor("| A | B |\n| --- | --- |\n| x, y | 1 |\n| x | 2 |");
  await tableMenu(page, 0, 0, "Select (multi)");
  check(
    (await lastChange(page)).endsWith("<!-- tavolen:table col:0=select(multi)[x,y] -->"),
    "multi: " + (await lastChange(page)),
  );
  await tableMenu(page, -1, 0, "Select (single)");
  check(
    (await lastChange(page)) ===
      "| A | B |\n| --- | --- |\n| x | 1 |\n| x | 2 |\n<!-- tavolen:table col:0=select(single)[x,y] -->",
    "single: " + JSON.stringify(await lastChange(page)),
  );
});

test("the option editor adds, refuses a duplicate, cleans labels and renames an option in every cell", async () => {
  const { page, errors } = await openEditor(
    "| M | N |\n| --- | --- |\n| a, b | 1 |\n| b | 2 |\n<!-- tavolen:table col:0=select(multi)[a,b] -->",
  );
  await page.click(`${cell(-1, 0)} >> .vq-col-options`);
  await page.waitForSelector(".vq-option-editor");
  check((await page.textContent(".vq-option-editor .vq-menu__heading")) === "Options (multi-select)", "title");
  await page.fill('.vq-option-editor [aria-label="Add option"]', "a");
  await page.keyboard.press("Enter");
  check((await page.textContent(".vq-option-editor [role=alert]")) === "“a” already exists", "duplicate message");
  await page.keyboard.press("End");
  check((await page.textContent(".vq-option-editor [role=alert]")) === "", "cleared by the next key");
  await page.fill('.vq-option-editor [aria-label="Add option"]', "");
  check(await page.isDisabled('.vq-option-editor button:text-is("Add")'), "Add disabled while empty");
  await page.type('.vq-option-editor [aria-label="Add option"]', "c,|]d");
  check((await page.inputValue('.vq-option-editor [aria-label="Add option"]')) === "cd", "cleaned as typed");
  await page.click('.vq-option-editor button:text-is("Add")');
  check(
    (await lastChange(page)).endsWith("col:0=select(multi)[a,b,cd] -->"),
    "added: " + JSON.stringify(await lastChange(page)),
  );
  await page.fill('.vq-option-editor [aria-label="Rename option a"]', "z");
  await page.press('.vq-option-editor [aria-label="Rename option a"]', "Enter");
  check(
    (await lastChange(page)) ===
      "| M | N |\n| --- | --- |\n| z, b | 1 |\n| b | 2 |\n<!-- tavolen:table col:0=select(multi)[z,b,cd] -->",
    "renamed: " + JSON.stringify(await lastChange(page)),
  );
  await page.fill('.vq-option-editor [aria-label="Rename option z"]', "b");
  await page.press('.vq-option-editor [aria-label="Rename option z"]', "Enter");
  check((await page.textContent(".vq-option-editor [role=alert]")) === "“b” already exists", "rename clash");
  await page.click('.vq-option-editor [aria-label="Remove option cd"]');
  check(
    (await lastChange(page)).endsWith("col:0=select(multi)[z,b] -->"),
    "removed: " + JSON.stringify(await lastChange(page)),
  );
  await page.keyboard.press("Escape");
  check((await page.$(".vq-option-editor")) === null, "closed");
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("a text column made a select column without values opens the option editor", async () => {
  const { page } = await openEditor("| A | B |\n| --- | --- |\n|  | x |");
  await tableMenu(page, 0, 0, "Select (single)");
  await page.waitForSelector(".vq-option-editor");
  check((await page.textContent(".vq-option-editor .vq-menu__none")) === "No options yet", "empty list");
  await page.fill('.vq-option-editor [aria-label="Add option"]', "open");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  await page.click(`${cell(0, 0)} >> .vq-select-cell`);
  await page.click('.vq-menu [role^=menuitem]:text-is("open")');
  check(
    (await lastChange(page)) ===
      "| A | B |\n| --- | --- |\n| open | x |\n<!-- tavolen:table col:0=select(single)[open] -->",
    "chosen: " + JSON.stringify(await lastChange(page)),
  );
});

// Drags from the middle of `handle` to a point given by `to(box)`.
async function drag(page, handle, to) {
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const [x, y] = await to(box);
  await page.mouse.move(x, y, { steps: 5 });
  await page.mouse.up();
}

test("grips reorder columns and rows; a row resize stores every row's height, never below 38 px", async () => {
  const { page, errors } = await openEditor("| A | B | C |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |");
  const third = await page.$eval(cell(-1, 2), (th) => th.getBoundingClientRect());
  await page.hover(cell(-1, 0));
  await drag(page, await page.$(`${cell(-1, 0)} >> .vq-col-grip`), () => [third.right - 5, third.top + 5]);
  check(
    (await lastChange(page)) === "| B | C | A |\n| --- | --- | --- |\n| 2 | 3 | 1 |\n| 5 | 6 | 4 |",
    "column moved: " + JSON.stringify(await lastChange(page)),
  );
  const last = await page.$eval(cell(1, 0), (td) => td.getBoundingClientRect());
  await page.hover(cell(0, 0));
  await drag(page, await page.$(`${cell(0, 0)} >> .vq-row-grip`), (box) => [box.x, last.bottom - 3]);
  check(
    (await lastChange(page)) === "| B | C | A |\n| --- | --- | --- |\n| 5 | 6 | 4 |\n| 2 | 3 | 1 |",
    "row moved: " + JSON.stringify(await lastChange(page)),
  );
  await drag(page, await page.$(`${cell(0, 0)} >> .vq-row-resize`), (box) => [box.x + 5, box.y - 200]);
  const heights = /row-heights=(\d+),(\d+) -->$/.exec(await lastChange(page));
  check(heights && Number(heights[1]) === 38 && Number(heights[2]) >= 38, "heights: " + (await lastChange(page)));
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

// ---- Menus, toolbar, links and block handles ----

// Selects characters [from, to) of the text of the n-th block's content.
async function selectText(page, n, from, to) {
  await page.evaluate(
    ([index, start, end]) => {
      const area = document.querySelectorAll(".vq-block")[index].querySelector(".vq-content");
      const at = (offset) => {
        const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
        let left = offset;
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (left <= node.data.length) return [node, left];
          left -= node.data.length;
        }
        return [area, area.childNodes.length];
      };
      document.querySelector(".vq-editor-page").focus();
      const [a, ao] = at(start);
      const [b, bo] = at(end);
      getSelection().setBaseAndExtent(a, ao, b, bo);
    },
    [n, from, to],
  );
}

test("@date and Enter opens the date popover: Enter picks today, a picked date is written as YYYY-MM-DD", async () => {
  const { page, errors } = await openEditor("due");
  await caretAtEnd(page, 0);
  await page.keyboard.type(" @date");
  await page.keyboard.press("Enter");
  await page.waitForSelector(".vq-date-popover input[type=date]");
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  });
  check((await page.inputValue(".vq-date-popover input")) === today, "preset to today");
  await page.keyboard.press("Enter");
  check((await lastChange(page)) === "due " + today, "today: " + JSON.stringify(await lastChange(page)));
  check((await page.$(".vq-date-popover")) === null, "closed");
  await caretAtEnd(page, 0);
  await page.keyboard.type(" @date");
  await page.keyboard.press("Space");
  await page.fill(".vq-date-popover input", "2024-02-29");
  check(
    (await lastChange(page)) === "due " + today + " 2024-02-29",
    "picked: " + JSON.stringify(await lastChange(page)),
  );
  // Escape cancels and leaves the letters.
  await caretAtEnd(page, 0);
  await page.keyboard.type(" @date");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  await commitWait(page);
  check((await lastChange(page)).endsWith("2024-02-29 @date"), "cancelled: " + (await lastChange(page)));
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("the letters @date right after a letter take Space as a blank", async () => {
  const { page } = await openEditor("x");
  await caretAtEnd(page, 0);
  await page.keyboard.type("@date");
  await page.keyboard.press("Space");
  await page.keyboard.type("y");
  await commitWait(page);
  check((await page.$(".vq-date-popover")) === null, "no popover");
  check((await lastChange(page)) === "x@date y", "blank inserted: " + JSON.stringify(await lastChange(page)));
});

test("colour swatches wrap the selection, change an exact span, and Text black clears colour and highlight", async () => {
  const { page, errors } = await openEditor(
    'a word\n\n<span data-color="red"><span data-bg="blue">both</span></span>\n\nx <span data-color="red">bcd</span>',
  );
  const swatch = async (label) => {
    await page.click(".vq-color-button");
    await page.click(`.vq-color-menu [aria-label="${label}"]`);
  };
  await selectText(page, 0, 2, 6);
  await swatch("Text red");
  check(
    (await lastChange(page)).startsWith('a <span data-color="red">word</span>\n'),
    "wrapped: " + (await lastChange(page)),
  );
  await selectText(page, 0, 2, 6);
  await swatch("Text green");
  check(
    (await lastChange(page)).startsWith('a <span data-color="green">word</span>\n'),
    "changed: " + (await lastChange(page)),
  );
  await selectText(page, 1, 0, 4);
  await swatch("Text black");
  check((await lastChange(page)).split("\n\n")[1] === "both", "both cleared: " + (await lastChange(page)));
  await selectText(page, 2, 3, 4);
  await swatch("Text black");
  check(
    (await lastChange(page)).split("\n\n")[2] === 'x <span data-color="red">b</span>c<span data-color="red">d</span>',
    "split: " + (await lastChange(page)),
  );
  await selectText(page, 2, 2, 5);
  await swatch("Highlight yellow");
  check(
    (await lastChange(page)).split("\n\n")[2] ===
      'x <span data-bg="yellow"><span data-color="red">b</span>c<span data-color="red">d</span></span>',
    "highlight: " + (await lastChange(page)),
  );
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("a link is applied from the toolbar, opened from its card, edited and removed; a wikilink opens its file", async () => {
  const { page, errors } = await openEditor("see docs\n\nthen [[Plan]]");
  await selectText(page, 0, 4, 8);
  await page.click('.vq-editor-toolbar [aria-label="Link"]');
  await page.fill('.vq-url-popover input[placeholder="Paste or type a link…"]', "https://example.org");
  await page.keyboard.press("Enter");
  check(
    (await lastChange(page)).startsWith("see [docs](https://example.org)\n"),
    "applied: " + (await lastChange(page)),
  );
  await page.click("a.vq-link");
  await page.waitForSelector(".vq-link-card");
  await page.click('.vq-link-card button:text-is("Open in browser")');
  await page.click("a.vq-link", { modifiers: ["Control"] });
  check(
    JSON.stringify((await recorder(page)).urls) === '["https://example.org","https://example.org"]',
    "opened through the host: " + JSON.stringify((await recorder(page)).urls),
  );
  check(page.url().startsWith("http://127.0.0.1") || page.url().startsWith("http://localhost"), "never navigated");
  await page.click("a.vq-link");
  await page.keyboard.press("Escape");
  check((await page.$(".vq-link-card")) === null, "Escape closes the card");
  check((await page.$(".vq-block--selected")) === null, "and starts no block selection");
  await page.click("a.vq-link");
  await page.click('.vq-link-card button:text-is("Copy link")');
  check((await recorder(page)).clipboard.at(-1) === "https://example.org", "copied");
  await page.click('.vq-link-card button:text-is("Edit link")');
  await page.fill('.vq-url-popover input[placeholder="Link text…"]', "the docs");
  await page.fill('.vq-url-popover input[placeholder="Paste or type a link…"]', "https://example.com");
  await page.click('.vq-url-popover button:text-is("Save")');
  check(
    (await lastChange(page)).startsWith("see [the docs](https://example.com)\n"),
    "edited: " + (await lastChange(page)),
  );
  await page.click("a.vq-link");
  await page.click('.vq-link-card button:text-is("Remove link")');
  check((await lastChange(page)).startsWith("see the docs\n"), "removed: " + (await lastChange(page)));
  await page.click(".vq-wikilink");
  check(JSON.stringify((await recorder(page)).links) === '["Plan.md"]', "wikilink: " + (await recorder(page)).links);
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("the toolbar turns a block into a style, makes inline code and inserts a table", async () => {
  const { page } = await openEditor("one two\n\nlast");
  await caretAtEnd(page, 0);
  await page.selectOption('.vq-editor-toolbar select[aria-label="Text style"]', "heading-2");
  check((await lastChange(page)) === "## one two\n\nlast", "heading: " + JSON.stringify(await lastChange(page)));
  await selectText(page, 0, 4, 7);
  await page.click('.vq-editor-toolbar [aria-label="Code"]');
  check((await lastChange(page)) === "## one `two`\n\nlast", "code: " + JSON.stringify(await lastChange(page)));
  await caretAtEnd(page, 1);
  // The toolbar follows the selection's change event, which the browser
  // sends in a task of its own after the caret moved.
  const followed = await page
    .waitForFunction(
      () => document.querySelector('.vq-editor-toolbar select[aria-label="Text style"]').value === "text",
      null,
      { timeout: 10000 },
    )
    .then(
      () => true,
      () => false,
    );
  check(followed, "the style follows the caret");
  await page.click('.vq-editor-toolbar [aria-label="Task"]');
  check((await lastChange(page)).endsWith("- [ ] last"), "task: " + JSON.stringify(await lastChange(page)));
  await page.click('.vq-editor-toolbar [aria-label="Table"]');
  await page.keyboard.type("T");
  await commitWait(page);
  check(
    (await lastChange(page)).endsWith("- [ ] last\n\n| Column 1T | Column 2 |\n| --- | --- |\n|  |  |"),
    "table: " + JSON.stringify(await lastChange(page)),
  );
});

async function grip(page, n) {
  await page.hover(`:is(${TOP_BLOCKS}) >> nth=${n}`);
  return page.$(".vq-block-grip");
}

test("a block moves by dragging its handle; a press opens the block menu with Duplicate, Delete and Turn into", async () => {
  const { page, errors } = await openEditor("one\n\ntwo\n\nthree");
  const handle = await grip(page, 0);
  const box = await handle.boundingBox();
  const last = await page.$eval(`:is(${TOP_BLOCKS}) >> nth=2`, (b) => b.getBoundingClientRect().bottom);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + 10, { steps: 2 });
  await page.mouse.move(box.x + box.width / 2, last - 2, { steps: 4 });
  check(await page.isVisible(".vq-drop-line"), "drop line shown");
  await page.mouse.up();
  check((await lastChange(page)) === "two\n\nthree\n\none", "moved: " + JSON.stringify(await lastChange(page)));
  // A press without movement opens the menu.
  await (await grip(page, 0)).click();
  await page.click('.vq-menu [role^=menuitem]:text-is("Duplicate")');
  check(
    (await lastChange(page)) === "two\n\ntwo\n\nthree\n\none",
    "duplicated: " + JSON.stringify(await lastChange(page)),
  );
  await (await grip(page, 2)).click();
  await page.click('.vq-menu [role^=menuitem]:text-is("Turn into…")');
  await page.click('.vq-menu [role^=menuitem]:text-is("Quote")');
  check(
    (await lastChange(page)) === "two\n\ntwo\n\n> three\n\none",
    "turned: " + JSON.stringify(await lastChange(page)),
  );
  await (await grip(page, 0)).click();
  await page.click('.vq-menu [role^=menuitem]:text-is("Delete")');
  check((await lastChange(page)) === "two\n\n> three\n\none", "deleted: " + JSON.stringify(await lastChange(page)));
  await page.hover(`:is(${TOP_BLOCKS}) >> nth=0`);
  await page.click(".vq-block-add");
  await page.keyboard.type("new");
  await commitWait(page);
  check(
    (await lastChange(page)) === "two\n\nnew\n\n> three\n\none",
    "inserted below: " + JSON.stringify(await lastChange(page)),
  );
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("the / menu's Toggle list and Math block entries insert their blocks with the caret inside", async () => {
  const { page, errors } = await openEditor("start");
  await caretAtEnd(page, 0);
  await page.keyboard.press("Enter");
  await page.keyboard.type("/togg");
  await page.keyboard.press("Enter");
  await page.keyboard.type("More");
  await caretAtEnd(page, 0);
  await page.keyboard.press("Enter");
  await page.keyboard.type("/math");
  await page.keyboard.press("Enter");
  await page.keyboard.type("x^2");
  await commitWait(page);
  check((await lastChange(page)).includes("$$x^2$$"), "source while the caret is in it: " + (await lastChange(page)));
  await caretAtEnd(page, 0);
  await page.keyboard.type("!");
  await commitWait(page);
  check(
    (await lastChange(page)) === "start!\n\n$$\nx^2\n$$\n\n<details open><summary>More</summary>\n\n</details>",
    "blocks: " + JSON.stringify(await lastChange(page)),
  );
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

// Run directly: build the page, run every test (TAVOLEN_WEB_TESTS filters by name).
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  enterLoopbackNamespace();
  const root = await buildEditorPage();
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
