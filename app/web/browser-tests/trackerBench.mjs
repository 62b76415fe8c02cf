// Benchmark of a project's Todo (not part of the test run), one run: a
// tracker over 500 task files, from the click on the project's "Todo" to the
// painted frame that shows every row, with the core's replies instant.
// Usage: node browser-tests/trackerBench.mjs   (the figure goes to
// TAVOLEN_WEB_ARTEFACTS/tracker-bench.json). Exits 1 when it misses.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";

enterLoopbackNamespace();

const TARGET_MS = 1000;
const TASKS = 500;
const PROJECT = "/vault/spaces/work/projects/launch";

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");

const STATUSES = ["not_started", "in_progress", "blocked", "needs_review", "done", "wont_do"];
const setup =
  placesFake +
  `
  const v = window.__FAKE__.vault;
  v.space("work", "Work", { active: true });
  v.project("work", "launch", "Launch");
  const statuses = ${JSON.stringify(STATUSES)};
  for (let i = 0; i < ${TASKS}; i++) {
    const p = "${PROJECT}/.tavolen/tasks/task-" + String(i).padStart(3, "0") + ".md";
    v.add(p);
    v.contents.set(p, [
      "---", "type: project_task", 'title: "Task number ' + i + '"', 'workstream: "General"',
      "status: " + statuses[i % statuses.length], "assignee: user", "created: March 3, 2026 at 9:05 AM",
      "updated: March 3, 2026 at 9:05 AM", "order: " + i, "agent_managed: true", "---", "",
      "## Goals", "", "- [ ] **Write part " + i + ":** The draft is in the folder.", "- [x] Collect the notes", "",
      "## What you review", "", "The draft.", "", "## Timeline", "",
      "### March 3, 2026 at 9:05 AM", "", "- agent: Tavolen", "- agent_flavor: planner", "- action: Drafted a plan for this task", "",
    ].join("\\n"));
  }`;

const harness = await startHarness();
let figures;
try {
  const { page, errors } = await harness.openPage(setup);
  await page.click(".vq-home__space[data-slug=work]");
  await page.click(".vq-project[data-project=launch] .vq-project__row");
  await page.waitForSelector(".vq-project[data-project=launch] .vq-project__link >> text=Todo");
  const mountMs = await page.evaluate(async (count) => {
    const todo = [...document.querySelectorAll(".vq-project[data-project=launch] .vq-project__link")].find(
      (e) => e.textContent === "Todo",
    );
    const start = performance.now();
    todo.click();
    await new Promise((resolve) => {
      const check = () =>
        document.querySelectorAll(".vq-tracker .vq-task-row").length === count
          ? resolve()
          : requestAnimationFrame(check);
      check();
    });
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
    return performance.now() - start;
  }, TASKS);
  if (errors.length) throw new Error("console errors: " + errors.join("; "));
  figures = { tasks: TASKS, mountToPaintedTableMs: Math.round(mountMs * 10) / 10 };
} finally {
  await harness.close();
}
await writeFile(path.join(artefacts, "tracker-bench.json"), JSON.stringify(figures, null, 2));
const ok = figures.mountToPaintedTableMs <= TARGET_MS;
console.log(
  `tracker over ${TASKS} task files, mount to painted table: ${figures.mountToPaintedTableMs} ms (target ${TARGET_MS} ms: ${ok ? "met" : "MISSED"})`,
);
process.exit(ok ? 0 : 1);
