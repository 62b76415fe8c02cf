// Benchmarks of the Review view and the onboarding review (not part of the
// test run), one run each, with the core's replies instant:
// - Review with 500 agents loaded: from the click on an agent whose saved
//   artifact is 1 MiB of Markdown to the painted frame that shows its page;
// - the onboarding review of ten CSVs of 256,000 bytes: from the moment the
//   previews arrive to the painted frame that shows all ten tables.
// Usage: node browser-tests/reviewBench.mjs   (the figures go to
// TAVOLEN_WEB_ARTEFACTS/review-bench.json). Exits 1 when one misses.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { freshVault } from "./onboarding.mjs";

enterLoopbackNamespace();

const TARGET_MS = 500;
const AGENTS = 500;
const ARTIFACT_BYTES = 1024 * 1024;
const CSVS = 10;
const CSV_BYTES = 256000;

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });

// Sections of headings, paragraphs, lists and a table, up to the size.
function markdownOf(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const part =
      `## Section ${i}\n\nThe findings of step ${i} are **settled**, with a [source](https://example.com/${i}) ` +
      `and \`code ${i}\` inline.\n\n- first point ${i}\n- second point ${i}\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n\n`;
    parts.push(part);
    size += part.length;
  }
  parts.push("END-OF-ARTIFACT\n");
  return parts.join("");
}

function csvOf(bytes, n) {
  const rows = ["id,name,amount,city"];
  let size = rows[0].length + 1;
  for (let i = 0; size < bytes; i++) {
    const row = `${i},item ${n}-${i},${(i * 7) % 1000},City ${i % 50}`;
    rows.push(row);
    size += row.length + 1;
  }
  return rows.join("\n").slice(0, bytes);
}

const paintedAfter = (page, condition) =>
  page.evaluate(async (source) => {
    const done = new Function("return (" + source + ")()");
    await new Promise((resolve) => {
      const check = () => (done() ? resolve() : requestAnimationFrame(check));
      check();
    });
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
    return performance.now();
  }, condition.toString());

const harness = await startHarness();
const figures = {};
try {
  {
    const now = Date.now();
    const agents = Array.from({ length: AGENTS }, (_, i) => ({
      agentId: "agent:" + i,
      parent: "agent:root:T",
      visibility: "visible",
      status: i % 3 ? "done" : "running",
      label: "helper task " + i,
      threadId: "T" + i,
      createdAt: now - i * 60_000,
      ownedResourceCount: 0,
    }));
    const setup = `
      window.__FAKE__.set("tasks/list", { agents: ${JSON.stringify(agents)}, total: ${AGENTS} });
      const big = ${JSON.stringify(markdownOf(ARTIFACT_BYTES))};
      window.__FAKE__.set("tasks/get", (p) => p.agentId === "agent:250"
        ? { agentId: p.agentId, card: { taskTitle: "The big one", goals: ["Read it all"] }, artifact: { fileName: "result.md", content: big } }
        : { agentId: p.agentId, card: null, artifact: { fileName: "result.md", content: "small" } });`;
    const { page, errors } = await harness.openPage(setup);
    await page.click(".vq-primary-nav .vq-nav-item:has-text('Review')");
    await page.waitForFunction((n) => document.querySelectorAll(".vq-review__agent").length === n, AGENTS);
    await page.waitForSelector(".vq-review__artifact >> text=small");
    const start = await page.evaluate(() => {
      const t = performance.now();
      document.querySelector(".vq-review__agent[data-agent='agent:250']").click();
      return t;
    });
    // The artifact renders in parts as they come near the visible area: the
    // figure is the first painted page of it.
    const end = await paintedAfter(page, () => {
      const a = document.querySelector(".vq-review__artifact");
      return !!a && a.querySelector("h2")?.textContent === "Section 0";
    });
    if (errors.length) throw new Error("console errors: " + errors.join("; "));
    figures.reviewSelectToPaintedArtifactMs = Math.round((end - start) * 10) / 10;
  }
  {
    const paths = Array.from({ length: CSVS }, (_, i) => `/data/table-${i}.csv`);
    const { page, errors } = await harness.openPage(
      freshVault(`
        const F = window.__FAKE__;
        F.set("cmd:onboarding_pick_items", ${JSON.stringify(paths)});
        F.hold("cmd:onboarding_read_text_preview");
        window.__csvs = ${JSON.stringify(paths.map((_, i) => csvOf(CSV_BYTES, i)))};`),
      { waitFor: ".vq-onboarding" },
    );
    await page.click(".vq-option-card:has-text('Import from computer')");
    await page.click("text=Choose files or folders");
    await page.waitForFunction((n) => window.__FAKE__.held("cmd:onboarding_read_text_preview") === n, CSVS);
    const start = await page.evaluate(() => {
      const t = performance.now();
      for (const text of window.__csvs) window.__FAKE__.release("cmd:onboarding_read_text_preview", text);
      return t;
    });
    const end = await paintedAfter(page, () => document.querySelectorAll(".vq-import-review__csv table").length === 10);
    if (errors.length) throw new Error("console errors: " + errors.join("; "));
    figures.csvReviewPreviewsToPaintedMs = Math.round((end - start) * 10) / 10;
  }
} finally {
  await harness.close();
}
await writeFile(path.join(artefacts, "review-bench.json"), JSON.stringify(figures, null, 2));
let ok = true;
for (const [name, ms] of Object.entries(figures)) {
  const met = ms <= TARGET_MS;
  ok &&= met;
  console.log(`${name}: ${ms} ms (target ${TARGET_MS} ms: ${met ? "met" : "MISSED"})`);
}
process.exit(ok ? 0 : 1);
