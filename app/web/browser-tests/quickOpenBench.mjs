// Quick open over 10,000 files in 500 folders, the fake core answering every
// listing at once: the time from Ctrl+P to the last folder listed (the
// index), and from each keystroke in its field to the painted list.
const FOLDERS = 500;
const PER_FOLDER = 20;
export const QUICK_OPEN_KEY_TARGET_MS = 50;
export const QUICK_OPEN_INDEX_TARGET_MS = 1000;

const setup = `
  window.__FAKE__.set("spaces/list", { items: [{ slug: "big", name: "Big", path: "/vault/Big", status: "active", active: true, icon: null, theme: null, flavors: [], goal: null }] });
  let listings = 0;
  window.__FAKE__.set("fs/tree", (p) => {
    listings += 1;
    if (listings === ${FOLDERS + 1}) window.__indexed = performance.now();
    if (p.path === "/vault/Big")
      return { entries: Array.from({ length: ${FOLDERS} }, (_, d) => ({ name: "folder-" + d, path: "/vault/Big/folder-" + d, kind: "dir", hasChildren: true })) };
    const d = p.path.split("-").pop();
    return { entries: Array.from({ length: ${PER_FOLDER} }, (_, i) => ({ name: "note-" + d + "-" + i + ".md", path: p.path + "/note-" + d + "-" + i + ".md", kind: "file", hasChildren: false })) };
  });
  window.addEventListener("keydown", () => { window.__keyAt = performance.now(); }, true);
  // React renders the list while the input event is handled; the frame after
  // it is the painted list.
  window.addEventListener("input", () => {
    const at = window.__keyAt;
    window.__handled.push(performance.now() - at);
    requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - at)));
  });
  window.__keyTimes = [];
  window.__handled = [];`;

export async function quickOpenBench(harness, runs) {
  const { page, context, errors } = await harness.openPage(setup);
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "spaces/list"));
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press("Control+p");
  await page.waitForFunction(() => window.__indexed !== undefined, null, { timeout: 30000 });
  const indexMs = await page.evaluate(() => window.__indexed - window.__keyAt);
  await page.waitForSelector(".vq-quickopen__item");
  const query = "note-42";
  for (let run = 0; run < runs; run++) {
    for (const ch of query) await page.keyboard.type(ch);
    for (let i = 0; i < query.length; i++) await page.keyboard.press("Backspace");
  }
  const expected = runs * query.length * 2;
  await page.waitForFunction((n) => window.__keyTimes.length >= n, expected);
  const times = await page.evaluate(() => window.__keyTimes);
  const handled = await page.evaluate(() => window.__handled);
  const listed = await page.$$eval(".vq-quickopen__item", (items) => items.length);
  if (listed !== 100) throw new Error("quick open listed " + listed + " files, not 100");
  if (errors.length) throw new Error("console errors: " + errors.join("; "));
  await context.close();
  const sorted = [...times].sort((a, b) => a - b);
  const round = (x) => Math.round(x * 10) / 10;
  const handledMedian = [...handled].sort((a, b) => a - b)[Math.floor(handled.length / 2)];
  return {
    files: FOLDERS * PER_FOLDER,
    folders: FOLDERS,
    indexMs: round(indexMs),
    keystrokes: times.length,
    keyToPaintMedianMs: round(sorted[Math.floor(sorted.length / 2)]),
    keyToPaintMaxMs: round(sorted.at(-1)),
    // matching and rendering the list, without the wait for the next frame
    keyHandledMedianMs: round(handledMedian),
  };
}
