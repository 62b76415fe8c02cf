import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CellRunner, LOAD_ERROR, NO_PAINT_ERROR, type CellOutcome, type WorkerLike } from "./cellRunner";

class FakeWorker implements WorkerLike {
  posted: unknown[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  send(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
  fail(message: string) {
    const event = {
      message,
      defaultPrevented: false,
      preventDefault() {
        this.defaultPrevented = true;
      },
    };
    this.onerror?.(event as unknown as ErrorEvent);
    return event;
  }
}

function start(timeoutMs = 100) {
  const worker = new FakeWorker();
  const outcomes: CellOutcome[] = [];
  const runner = new CellRunner(
    () => worker,
    (o) => outcomes.push(o),
    timeoutMs,
  );
  return { worker, outcomes, runner };
}

describe("running a cell", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("posts the run and passes on the scene, with no time-out afterwards", () => {
    const { worker, outcomes, runner } = start();
    runner.run("code", { a: 1 });
    expect(worker.posted).toEqual([{ type: "run", code: "code", props: { a: 1 } }]);
    worker.send({ ok: true, scene: { ops: [] } });
    vi.advanceTimersByTime(1000);
    expect(outcomes).toEqual([{ scene: { ops: [] } }]);
  });

  it("reports the time-out when nothing is painted in time", () => {
    const { outcomes, runner } = start();
    runner.run("code", {});
    vi.advanceTimersByTime(99);
    expect(outcomes).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(outcomes).toEqual([{ error: NO_PAINT_ERROR }]);
  });

  it("passes on the cell's error and the worker's error event, which it handles", () => {
    const { worker, outcomes, runner } = start();
    runner.run("code", {});
    worker.send({ ok: false, error: "boom" });
    const later = worker.fail("thrown from a timer");
    const load = worker.fail("");
    vi.advanceTimersByTime(1000);
    expect(outcomes).toEqual([{ error: "boom" }, { error: "thrown from a timer" }, { error: LOAD_ERROR }]);
    expect(later.defaultPrevented && load.defaultPrevented).toBe(true);
  });

  it("a rerun restarts the time-out; clicks go to the worker; dispose cancels and terminates", () => {
    const { worker, outcomes, runner } = start();
    runner.run("one", {});
    vi.advanceTimersByTime(60);
    runner.run("two", {});
    vi.advanceTimersByTime(60);
    expect(outcomes).toEqual([]);
    runner.click("k");
    expect(worker.posted.at(-1)).toEqual({ type: "click", id: "k" });
    runner.dispose();
    vi.advanceTimersByTime(1000);
    expect(outcomes).toEqual([]);
    expect(worker.terminated).toBe(true);
  });
});
