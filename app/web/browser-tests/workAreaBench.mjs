// Benchmark of the work area (not part of the test run), one run:
// 5 MiB of terminal output arriving as 4 KiB "tavolen://terminal" events,
// from the first event to the painted frame that shows the last line; and
// switching between 40 open tabs, from the click to the painted frame that
// shows the tab's surface (the median of the 40 switches).
// Usage: node browser-tests/workAreaBench.mjs   (figures go to
// TAVOLEN_WEB_ARTEFACTS/workarea-bench.json). Exits 1 when a figure misses.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";

enterLoopbackNamespace();

const OUTPUT_TARGET_MS = 2000;
const SWITCH_TARGET_MS = 50;
const OUTPUT_BYTES = 5 * 1024 * 1024;
const EVENT_BYTES = 4096;
const TABS = 40;
const LIB = "/vault/spaces/work/library";

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");

const setup =
  placesFake +
  `
  const v = window.__FAKE__.vault;
  v.space("work", "Work", { active: true });
  const editors = [];
  for (let i = 0; i < ${TABS}; i++) {
    const p = "${LIB}/note-" + String(i).padStart(2, "0") + ".md";
    v.add(p);
    v.contents.set(p, "# Note " + i + "\\n\\nA paragraph of note " + i + " with **bold** text.\\n\\n- one\\n- two\\n");
    editors.push(p);
  }
  localStorage.setItem("tavolen.vq.spaceTabs.v1", JSON.stringify({ work: { editors, trackers: [], active: "editor:" + editors[0] } }));
  for (const cmd of ["terminal_open", "terminal_resize", "terminal_input"]) window.__FAKE__.set("cmd:" + cmd, null);`;

const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)));

const harness = await startHarness();
let figures;
try {
  const { page, errors } = await harness.openPage(setup);
  await page.click(".vq-home__space[data-slug=work]");
  await page.waitForSelector(`.vq-tab[data-key="editor:${LIB}/note-${TABS - 1}.md"]`);
  // Every surface has read its file once before the switches are timed.
  await page.waitForFunction(
    (n) =>
      [...document.querySelectorAll(".vq-surface .vq-editor-page")].filter((e) =>
        e.textContent.includes("A paragraph of note"),
      ).length >= n,
    TABS,
    {
      timeout: 60000,
    },
  );

  const switches = await page.evaluate(
    async ([count, lib]) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      const times = [];
      for (let i = 1; i <= count; i++) {
        const key = "editor:" + lib + "/note-" + String(i % count).padStart(2, "0") + ".md";
        const start = performance.now();
        document.querySelector(`.vq-tab[data-key="${key}"]`).click();
        await frame();
        if (document.querySelector(`.vq-surface[data-surface="${key}"]`)?.hidden !== false)
          throw new Error("not shown: " + key);
        times.push(performance.now() - start);
      }
      return times;
    },
    [TABS, LIB],
  );
  switches.sort((a, b) => a - b);
  const median = (switches[TABS / 2 - 1] + switches[TABS / 2]) / 2;

  await page.click(".vq-worktabs__new");
  await page.click(".vq-menu >> text=New terminal tab");
  await page.waitForSelector(".vq-surface:not([hidden]) .vq-terminal .xterm-rows");
  await page.evaluate(painted);
  const outputMs = await page.evaluate(
    async ([total, size]) => {
      const encoder = new TextEncoder();
      const chunks = [];
      let line = 0;
      let pending = "";
      let made = 0;
      while (made < total) {
        while (pending.length < size)
          pending += "line " + String(++line).padStart(7, "0") + " of the build output, step ok\r\n";
        const text =
          made + size >= total ? pending.slice(0, total - made - 12) + "\r\nEND-OUTPUT" : pending.slice(0, size);
        pending = pending.slice(size);
        chunks.push([...encoder.encode(text)]);
        made += size;
      }
      const rows = document.querySelector(".vq-surface:not([hidden]) .vq-terminal .xterm-rows");
      const start = performance.now();
      for (const data of chunks) window.__FAKE__.event("tavolen://terminal", { id: 1, data });
      await new Promise((resolve) => {
        const check = () => (rows.textContent.includes("END-OUTPUT") ? resolve() : requestAnimationFrame(check));
        check();
      });
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      return performance.now() - start;
    },
    [OUTPUT_BYTES, EVENT_BYTES],
  );
  if (errors.length) throw new Error("console errors: " + errors.join("; "));
  const round = (x) => Math.round(x * 10) / 10;
  figures = {
    terminalOutputBytes: OUTPUT_BYTES,
    terminalEventBytes: EVENT_BYTES,
    terminalOutputPaintedMs: round(outputMs),
    tabs: TABS,
    tabSwitchMedianMs: round(median),
    tabSwitchMaxMs: round(switches[switches.length - 1]),
  };
} finally {
  await harness.close();
}
await writeFile(path.join(artefacts, "workarea-bench.json"), JSON.stringify(figures, null, 2));
const outputOk = figures.terminalOutputPaintedMs <= OUTPUT_TARGET_MS;
const switchOk = figures.tabSwitchMedianMs <= SWITCH_TARGET_MS;
console.log(
  `5 MiB of terminal output in 4 KiB events painted in ${figures.terminalOutputPaintedMs} ms (target ${OUTPUT_TARGET_MS} ms: ${outputOk ? "met" : "MISSED"}); switching between ${TABS} tabs, click to painted surface: median ${figures.tabSwitchMedianMs} ms, slowest ${figures.tabSwitchMaxMs} ms (target median ${SWITCH_TARGET_MS} ms: ${switchOk ? "met" : "MISSED"})`,
);
process.exit(outputOk && switchOk ? 0 : 1);
