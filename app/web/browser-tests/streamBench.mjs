// Benchmark of a long answer streaming in (not part of the test run): a
// 5 MB Markdown answer arrives in 64 KB deltas, one task apart, and the
// longest task the page's main thread ran meanwhile is taken, until the
// whole answer is shown. The machine may be shared: compare figures taken
// in one run (TAVOLEN_WEB_DIST names the build output).
// Usage: node browser-tests/streamBench.mjs [MiB]   Exits 1 when a task ran longer
// than the target.
import { startHarness } from "./harness.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { openStreamingTurn, streamAnswer } from "./streamScenario.mjs";

enterLoopbackNamespace();

const LONGEST_TASK_TARGET_MS = 50;
const DELTA_CHARS = 64 * 1024;
const ANSWER_CHARS = Number(process.argv[2] ?? 5) * 1024 * 1024;

const harness = await startHarness();
let figures;
try {
  const { page, context, errors } = await openStreamingTurn(harness);
  const streamed = await streamAnswer(page, DELTA_CHARS, ANSWER_CHARS);
  const durations = streamed.tasks.map((t) => t.duration);
  const byLength = streamed.tasks.slice().sort((a, b) => b.duration - a.duration);
  figures = {
    deltas: streamed.deltas,
    shownAfterMs: streamed.shownAfterMs,
    longTasks: durations.length,
    longestTaskMs: Math.round(Math.max(0, ...durations)),
    longTaskTotalMs: Math.round(durations.reduce((sum, d) => sum + d, 0)),
    settled:
      streamed.settledText === null
        ? "did not settle"
        : `${streamed.settledText} characters, SHA-256 ${streamed.settledDigest.slice(0, 16)}, ` +
          `the longest task while it settled ${streamed.settleTaskMs} ms`,
    // Each with when it started, in ms after the first delta.
    longest: byLength
      .slice(0, 10)
      .map((t) => `${Math.round(t.duration)} (at ${Math.round(t.start - streamed.startedAt)})`),
  };
  if (errors.length) throw new Error("console errors: " + errors.join("; "));
  await context.close();
} finally {
  await harness.close();
}
const ok = figures.longestTaskMs <= LONGEST_TASK_TARGET_MS;
console.log(
  `a ${ANSWER_CHARS / 1048576} MB answer in ${figures.deltas} deltas of 64 KB: shown whole after ${figures.shownAfterMs} ms; ${figures.longTasks} tasks over 50 ms (${figures.longTaskTotalMs} ms in all), the longest ${figures.longestTaskMs} ms (target ${LONGEST_TASK_TARGET_MS} ms: ${ok ? "met" : "MISSED"})` +
    (figures.longTasks ? `; the longest ten: ${figures.longest.join(", ")} ms` : "") +
    `; the settled text: ${figures.settled}`,
);
process.exit(ok ? 0 : 1);
