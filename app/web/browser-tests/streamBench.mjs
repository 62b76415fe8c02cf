// Benchmark of a long answer streaming in (not part of the test run): a
// 5 MB Markdown answer arrives in 64 KB deltas, one task apart, and the
// longest task the page's main thread ran meanwhile is taken, until the
// whole answer is shown. The machine may be shared: compare figures taken
// in one run (TAVOLEN_WEB_DIST names the build output).
// Usage: node browser-tests/streamBench.mjs [MiB]   Exits 1 when a task ran longer
// than the target.
import { startHarness } from "./harness.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";

enterLoopbackNamespace();

const LONGEST_TASK_TARGET_MS = 50;
const DELTA_CHARS = 64 * 1024;
const ANSWER_CHARS = Number(process.argv[2] ?? 5) * 1024 * 1024;

const harness = await startHarness();
let figures;
try {
  const { page, context, errors } = await harness.openPage("");
  await page.evaluate(() =>
    window.__FAKE__.set("turn/send", { threadId: "T1", turnId: "turn_1", routing: { kind: "continue", evidence: [] } }),
  );
  await page.fill(".composer__input", "Write it all out");
  await page.click("text=Send");
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));
  figures = await page.evaluate(
    ([deltaChars, answerChars]) =>
      new Promise((resolve) => {
        const block = (n) =>
          `## Part ${n}\n\nA paragraph with **bold** text, a [link](https://example.com/${n}) and \`code\`.\n\n` +
          `- one item\n- another item\n\n\`\`\`js\nconst value = ${n};\n\nconsole.log(value);\n\`\`\`\n\n`;
        let source = "";
        let last = 0;
        for (; source.length < answerChars; last++) source += block(last);
        const tasks = [];
        new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration))).observe({
          type: "longtask",
          buffered: true,
        });
        const started = performance.now();
        let at = 0;
        const next = () => {
          if (at >= source.length) return;
          const delta = source.slice(at, at + deltaChars);
          at += deltaChars;
          window.__FAKE__.notify("turn/event", {
            turnId: "turn_1",
            threadId: "T1",
            event: { kind: "outputTextDelta", itemId: "o1", delta },
          });
          setTimeout(next, 0);
        };
        next();
        const tail = `const value = ${last - 1};`;
        const wait = () => {
          const shown = [...document.querySelectorAll(".chat__item .msg--assistant .md pre")].at(-1)?.textContent ?? "";
          if (at >= source.length && shown.includes(tail)) {
            resolve({
              deltas: Math.ceil(source.length / deltaChars),
              shownAfterMs: Math.round(performance.now() - started),
              longTasks: tasks.length,
              longestTaskMs: Math.round(Math.max(0, ...tasks)),
            });
          } else setTimeout(wait, 50);
        };
        wait();
      }),
    [DELTA_CHARS, ANSWER_CHARS],
  );
  if (errors.length) throw new Error("console errors: " + errors.join("; "));
  await context.close();
} finally {
  await harness.close();
}
const ok = figures.longestTaskMs <= LONGEST_TASK_TARGET_MS;
console.log(
  `a ${ANSWER_CHARS / 1048576} MB answer in ${figures.deltas} deltas of 64 KB: shown whole after ${figures.shownAfterMs} ms; ${figures.longTasks} tasks over 50 ms, the longest ${figures.longestTaskMs} ms (target ${LONGEST_TASK_TARGET_MS} ms: ${ok ? "met" : "MISSED"})`,
);
process.exit(ok ? 0 : 1);
