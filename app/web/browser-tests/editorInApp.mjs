// Browser tests of the block editor inside the application, where the
// interface's own stylesheets and menus surround it: the hint of an empty
// new document, the block handle beside its block and the link popovers laid
// out in one row with the interface's buttons.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");
const LIB = "/vault/spaces/work/library";
const NOTES =
  "# Notes\n\nFirst line with [a link](https://example.test/page).\n\n- an item\n- another item\n\n> A quote\n\n" +
  Array.from({ length: 60 }, (_, i) => "Paragraph " + i + ".").join("\n\n") +
  "\n";

const vault =
  placesFake +
  `
  {
    const v = window.__FAKE__.vault;
    v.space("work", "Work", { active: true });
    v.add("${LIB}/notes.md");
    v.contents.set("${LIB}/notes.md", ${JSON.stringify(NOTES)});
  }`;

const PAGE = ".vq-surface:not([hidden]) .vq-editor-page";

export function registerEditorInAppTests({ test, openPage, check }) {
  async function openNotes() {
    const opened = await openPage(vault);
    const { page } = opened;
    await page.click(".vq-home__space[data-slug=work]");
    await page.click(`.vq-space-card [data-path="${LIB}/notes.md"]`);
    await page.waitForSelector(PAGE + " >> text=Paragraph 59.");
    return opened;
  }
  // The boxes of the popover's children, and how their font compares.
  const rowOf = (page, selector) =>
    page.$eval(selector, (popover) =>
      [...popover.children].map((e) => {
        const r = e.getBoundingClientRect();
        return { tag: e.tagName, top: r.top, bottom: r.bottom, font: getComputedStyle(e).fontSize, cls: e.className };
      }),
    );
  function checkOneRow(items, what) {
    check(items.length >= 3, what + ": its field and buttons are there");
    const middles = items.map((i) => (i.top + i.bottom) / 2);
    check(
      Math.max(...middles) - Math.min(...middles) <= 2,
      what + ": in one row, middles at " + middles.map(Math.round).join(", "),
    );
    for (const i of items.filter((x) => x.tag === "BUTTON"))
      check(
        /\bvq-button\b/.test(i.cls) && i.font === "13px",
        what + ": a button in the interface's style: " + JSON.stringify(i),
      );
  }

  test("editor in the app: an empty new document shows its hint as soon as the caret is in it", async () => {
    const { page, errors } = await openPage(vault);
    await page.click(".vq-home__space[data-slug=work]");
    await page.click(".vq-worktabs__new");
    await page.click(".vq-menu >> text=New file");
    await page.waitForSelector(".vq-draft-tab:focus");
    await page.click(PAGE);
    const hint = PAGE + " .vq-content[data-placeholder=\"Type '/' for commands\"]";
    await page.waitForSelector(hint);
    const shown = await page.$eval(hint, (c) => getComputedStyle(c, "::before").content);
    check(shown === `"Type '/' for commands"`, "the hint is drawn: " + shown);
    // The hint goes with the focus and comes back with it.
    await page.focus(".vq-draft-tab");
    check((await page.$eval(hint, (c) => getComputedStyle(c, "::before").content)) === "none", "hidden without focus");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  for (const [what, text] of [
    ["the heading", "Notes"],
    ["a paragraph", "First line with"],
    ["a list item", "another item"],
    ["a quote", "A quote"],
    ["a paragraph far down the page", "Paragraph 55."],
  ])
    test("editor in the app: the block handle stands beside " + what, async () => {
      const { page, errors } = await openNotes();
      const target = page.locator(PAGE + " .vq-block", { hasText: text }).last();
      await target.scrollIntoViewIfNeeded();
      const block = await target.boundingBox();
      await page.mouse.move(block.x + 12, block.y + 4);
      await page.waitForSelector(".vq-surface:not([hidden]) .vq-block-gutter:not([hidden])");
      const gutter = await page.$eval(".vq-surface:not([hidden]) .vq-block-gutter", (g) => {
        const r = g.getBoundingClientRect();
        return { top: r.top, right: r.right };
      });
      const now = await target.boundingBox();
      check(
        Math.abs(gutter.top - now.y) <= 4,
        `${what}: the handle is ${gutter.top - now.y} px off its block (${block.y} then ${now.y})`,
      );
      check(gutter.right <= block.x + 24, `${what}: the handle stands at the block's left, not over its text`);
      // The page's layout shifts above the block (a picture loads, say): the
      // handle goes with its block.
      await page.$eval(
        `${PAGE} > .vq-block, ${PAGE} > .vq-section > .vq-block`,
        (first) => (first.style.paddingTop = "90px"),
      );
      const followed = await page
        .waitForFunction(
          ([selector, wanted]) => {
            const blocks = [...document.querySelectorAll(selector)].filter((b) => b.textContent.includes(wanted));
            const g = document.querySelector(".vq-surface:not([hidden]) .vq-block-gutter");
            const top = blocks.at(-1).getBoundingClientRect().top;
            return !g.hidden && Math.abs(g.getBoundingClientRect().top - top) <= 4;
          },
          [PAGE + " .vq-block", text],
          { timeout: 5000 },
        )
        .then(
          () => true,
          () => false,
        );
      check(followed, what + ": the handle followed its block when the page's layout shifted");
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  test("editor in the app: the link card and the link popover lay their buttons out in one row", async () => {
    const { page, errors } = await openNotes();
    await page.click(PAGE + " >> text=a link");
    await page.waitForSelector(".vq-link-card");
    checkOneRow(await rowOf(page, ".vq-link-card"), "the link card");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".vq-link-card", { state: "detached" });
    // The toolbar's "Link" over a selected word.
    await page.dblclick(PAGE + " >> text=Paragraph 3.");
    await page.click(".vq-surface:not([hidden]) [aria-label='Link']");
    await page.waitForSelector(".vq-url-popover");
    checkOneRow(await rowOf(page, ".vq-url-popover"), "the link popover");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });
}
