// Browser tests of the tooltips of menu openers: a tooltip is the title of
// what lies under the pointer, and the pointer rests on the opener while its
// menu is open, so the opener's title must be gone until the menu closes, or
// its tooltip covers the menu's first items.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");
const LIB = "/vault/spaces/work/library";

const vault =
  placesFake +
  `
  {
    const v = window.__FAKE__.vault;
    v.space("work", "Work", { active: true });
    v.add("${LIB}/notes.md", "file", 10, 50);
    v.add("${LIB}/docs", "dir", 5, 5);
  }`;

// The tooltip the user would see with the pointer at (x, y).
const tooltipAt = (page, { x, y }) =>
  page.evaluate(
    ([px, py]) => document.elementFromPoint(px, py)?.closest("[title]")?.getAttribute("title") ?? null,
    [x, y],
  );

const centre = async (page, selector) => {
  const b = await (await page.waitForSelector(selector)).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
};

const cases = [
  {
    name: "the Library's “Add to library” button",
    opener: "[aria-label='Add to library']",
    tooltip: "Add to library",
    button: "left",
    menu: "New file",
  },
  {
    name: "a folder's name, by its context menu",
    opener: `.vq-space-card [data-path="${LIB}/docs"] .vq-tree-name`,
    tooltip: "docs",
    button: "right",
    menu: "New folder",
  },
  {
    name: "the tab strip's “New tab” button",
    opener: ".vq-worktabs__new",
    tooltip: "New tab",
    button: "left",
    menu: "Terminal",
  },
];

export function registerMenuTooltipTests({ test, openPage, check }) {
  for (const c of cases)
    test("menu tooltips: " + c.name + " shows no tooltip over its open menu", async () => {
      const { page, errors } = await openPage(vault);
      await page.click(".vq-home__space[data-slug=work]");
      const at = await centre(page, c.opener);
      await page.mouse.move(at.x, at.y);
      check((await tooltipAt(page, at)) === c.tooltip, "the opener's tooltip before: " + (await tooltipAt(page, at)));
      await page.mouse.down({ button: c.button });
      await page.mouse.up({ button: c.button });
      await page.waitForSelector(`.vq-menu >> text=${c.menu}`);
      await page.waitForFunction(() => document.querySelector(".vq-menu")?.style.visibility === "visible");
      // The pointer rests where it pressed, and moves a little, as a hand does.
      check((await tooltipAt(page, at)) === null, "a tooltip under the pointer: " + (await tooltipAt(page, at)));
      const nudged = { x: at.x + 1, y: at.y };
      await page.mouse.move(nudged.x, nudged.y);
      check((await tooltipAt(page, nudged)) === null, "a tooltip after a nudge: " + (await tooltipAt(page, nudged)));
      await page.keyboard.press("Escape");
      await page.waitForSelector(".vq-menu", { state: "detached" });
      check((await tooltipAt(page, at)) === c.tooltip, "the tooltip is back once the menu closed");
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });
}
