import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COMMIT_DELAY_MS, CommitScheduler } from "./commitScheduler";

describe("commit scheduler", () => {
  let commits = 0;
  let scheduler: CommitScheduler;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal("window", globalThis);
    commits = 0;
    scheduler = new CommitScheduler(() => {
      if (scheduler.start()) commits++;
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("commits once, a delay after the last of several inputs", () => {
    scheduler.schedule();
    vi.advanceTimersByTime(COMMIT_DELAY_MS - 1);
    scheduler.schedule();
    vi.advanceTimersByTime(COMMIT_DELAY_MS - 1);
    expect(commits).toBe(0);
    expect(scheduler.isPending).toBe(true);
    vi.advanceTimersByTime(1);
    expect(commits).toBe(1);
    expect(scheduler.isPending).toBe(false);
  });

  it("waits for a composition to end, then commits after the delay", () => {
    scheduler.compositionStart();
    scheduler.schedule();
    vi.advanceTimersByTime(COMMIT_DELAY_MS * 5);
    expect(commits).toBe(0);
    expect(scheduler.isPending).toBe(true);
    scheduler.compositionEnd();
    vi.advanceTimersByTime(COMMIT_DELAY_MS);
    expect(commits).toBe(1);
  });

  it("keeps a commit asked for during a composition for its end", () => {
    scheduler.compositionStart();
    expect(scheduler.start()).toBe(false);
    expect(scheduler.isPending).toBe(true);
    scheduler.compositionEnd();
    vi.advanceTimersByTime(COMMIT_DELAY_MS);
    expect(commits).toBe(1);
  });

  it("drops a cancelled commit, also across a composition", () => {
    scheduler.schedule();
    scheduler.cancel();
    scheduler.compositionStart();
    scheduler.compositionEnd();
    vi.advanceTimersByTime(COMMIT_DELAY_MS * 2);
    expect(commits).toBe(0);
    expect(scheduler.isPending).toBe(false);
  });
});
