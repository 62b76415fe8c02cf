// Where the first render's time goes: loads the page with 1,000 earlier
// messages under Chromium's sampling profiler and prints the functions with
// the most self time and the most total time, and the page's own
// performance marks. A development aid, not part of the test run.
// Usage: node browser-tests/profile.mjs [runs] [--save file.cpuprofile]
import { writeFile } from "node:fs/promises";
import { summarise, top } from "./cpuProfile.mjs";
import { earlierMessages, startHarness } from "./harness.mjs";

const args = process.argv.slice(2);
const saveAt = args.indexOf("--save");
const savePath = saveAt >= 0 ? args.splice(saveAt, 2)[1] : null;
const runs = Math.max(1, Number(args[0] ?? 3));

// A call frame as "function file:line:column".
const where = (frame) => {
  const file = frame.url ? frame.url.split("/").pop() : "";
  return `${frame.functionName || "(anonymous)"} ${file}:${frame.lineNumber + 1}:${frame.columnNumber + 1}`;
};

const harness = await startHarness();
try {
  for (let run = 0; run <= runs; run++) {
    let cdp;
    const beforeLoad = async (page, context) => {
      cdp = await context.newCDPSession(page);
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
      await cdp.send("Profiler.start");
    };
    const { page, context } = await harness.openPage(earlierMessages(1000), { waitFor: null, beforeLoad });
    await page.waitForFunction(() => window.__firstPaint !== undefined, null, { timeout: 30000, polling: 100 });
    const { profile } = await cdp.send("Profiler.stop");
    const [paint, marks] = await page.evaluate(() => [
      window.__firstPaint,
      performance.getEntriesByType("mark").map((m) => `${m.name} ${m.startTime.toFixed(1)}`),
    ]);
    await context.close();
    if (run === 0) continue; // Chromium warms up on the first run
    const { self, total } = summarise(profile, where);
    const busy = [...self.entries()]
      .filter(([k]) => !k.startsWith("(idle)") && !k.startsWith("(program)"))
      .reduce((s, [, v]) => s + v, 0);
    console.log(`run ${run}: painted at ${paint.toFixed(1)} ms; script samples ${busy.toFixed(1)} ms`);
    if (marks.length) console.log("  marks: " + marks.join(", "));
    if (run === runs) {
      console.log("self time:");
      for (const [name, ms] of top(self, 30)) console.log(`  ${ms.toFixed(1).padStart(7)} ms  ${name}`);
      console.log("total time:");
      for (const [name, ms] of top(total, 40)) console.log(`  ${ms.toFixed(1).padStart(7)} ms  ${name}`);
      if (savePath) await writeFile(savePath, JSON.stringify(profile));
    }
  }
} finally {
  await harness.close();
}
