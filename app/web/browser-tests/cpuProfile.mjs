// Reading Chromium's sampling profiles and the renderer's timing metrics,
// shared by the development profiling scripts.

// A call frame as "function file:line".
export const where = (frame) => {
  const file = frame.url ? frame.url.split("/").pop() : "";
  return `${frame.functionName || "(anonymous)"} ${file}:${frame.lineNumber + 1}`;
};

// The self and total time (ms) of each function in a profile, named by
// `name` (a call frame's name); a function is counted once per sample in its
// total, even when it recurses.
export function summarise(profile, name = where) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const self = new Map();
  const total = new Map();
  profile.samples.forEach((id, i) => {
    const ms = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    const leaf = name(byId.get(id).callFrame);
    self.set(leaf, (self.get(leaf) ?? 0) + ms);
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const named = name(byId.get(at).callFrame);
      if (seen.has(named)) continue;
      seen.add(named);
      total.set(named, (total.get(named) ?? 0) + ms);
    }
  });
  return { self, total };
}

// The `n` largest entries of a map of times.
export const top = (map, n) => [...map.entries()].sort((a, b) => b[1] - a[1]).slice(0, n);

// The renderer's style, layout and script time so far, in ms.
export async function metrics(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const pick = (name) => (metrics.find((m) => m.name === name)?.value ?? 0) * 1000;
  return { style: pick("RecalcStyleDuration"), layout: pick("LayoutDuration"), script: pick("ScriptDuration") };
}
