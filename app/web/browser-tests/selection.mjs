// Which of a runner's tests this process runs, and the loop that runs them.
//
// TAVOLEN_WEB_TESTS=<text> keeps the tests whose name contains the text.
// TAVOLEN_WEB_SHARD=<index>/<count> then deals the rest round-robin over
// <count> processes, so that CTest can run one runner's tests side by side
// (each process starts its own browser and server; they share nothing).
export function selectTests(tests, env = process.env) {
  const only = env.TAVOLEN_WEB_TESTS;
  const named = tests.filter((t) => !only || t.name.includes(only));
  const shard = env.TAVOLEN_WEB_SHARD;
  if (!shard) return named;
  const match = /^(\d+)\/(\d+)$/.exec(shard);
  if (!match || Number(match[1]) >= Number(match[2]))
    throw new Error(`TAVOLEN_WEB_SHARD must read <index>/<count> with index < count, not "${shard}"`);
  const [index, count] = [Number(match[1]), Number(match[2])];
  return named.filter((_, i) => i % count === index);
}

// Runs the selected tests one after another and prints a line for each and
// the closing count. `describe(error)` gives a failure's text; `afterEach`
// runs after every test, passed or failed.
export async function runSelected(tests, { describe = (e) => e.stack, afterEach = async () => {} } = {}) {
  let passed = 0;
  let failed = 0;
  for (const t of selectTests(tests)) {
    try {
      await t.fn();
      passed++;
      console.log("ok   " + t.name);
    } catch (e) {
      failed++;
      console.log("FAIL " + t.name + "\n     " + describe(e));
    }
    await afterEach();
  }
  return { passed, failed };
}
