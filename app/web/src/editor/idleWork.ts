// Work done in pieces while the page is idle, so that it never holds up a
// key or a frame for longer than one short slice.

// The longest slice: a key that arrives meanwhile waits at most this long.
export const IDLE_SLICE_MS = 4;

// Runs `step` in idle slices until it returns true (done) or the returned
// function cancels it. `step` works while `hasTime()` holds.
export function runWhenIdle(step: (hasTime: () => boolean) => boolean): () => void {
  let handle: number | undefined;
  let cancelled = false;
  const idle = typeof window.requestIdleCallback === "function";
  const run = (deadline?: IdleDeadline) => {
    handle = undefined;
    const end = performance.now() + Math.min(IDLE_SLICE_MS, deadline ? deadline.timeRemaining() : IDLE_SLICE_MS);
    if (!step(() => performance.now() < end) && !cancelled) schedule();
  };
  // An engine without idle callbacks gets one slice per task.
  const schedule = () => {
    handle = idle ? window.requestIdleCallback(run) : window.setTimeout(run, 0);
  };
  schedule();
  return () => {
    cancelled = true;
    if (handle === undefined) return;
    if (idle) window.cancelIdleCallback(handle);
    else window.clearTimeout(handle);
  };
}
