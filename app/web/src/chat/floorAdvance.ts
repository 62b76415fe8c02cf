import type { StreamEntry } from "./streamEntries";

export interface AdvanceState {
  threadId: string | null;
  awaited: number;
  sawUser: boolean;
  verdicts: boolean[];
}

export interface AdvanceResult {
  floorTo: number;
  awaited: number;
  sawUser: boolean;
  verdicts: boolean[];
  done: boolean;
}

// After a fresh start, the durable entries of the old context still arrive;
// this walks a batch and says how far the floor must rise to absorb them.
export function floorAdvance(batch: StreamEntry[], state: AdvanceState, ownNotices: Set<number>): AdvanceResult {
  let { awaited, sawUser } = state;
  const verdicts = state.verdicts.slice();
  let floorTo = 0;
  let done = false;
  const sorted = [...batch].sort((a, b) => a.seq - b.seq);
  for (const entry of sorted) {
    if (awaited <= 0) break;
    if (ownNotices.has(entry.seq) || (state.threadId && entry.threadId !== state.threadId)) {
      done = true;
      break;
    }
    if (entry.kind === "user_turn") {
      if (sawUser) {
        awaited -= 1;
        if (awaited === 0) {
          sawUser = false;
          done = true;
          break;
        }
      }
      floorTo = entry.seq;
      const verdict = verdicts.shift();
      if (verdict === true) {
        sawUser = false;
        awaited -= 1;
      } else {
        sawUser = true;
      }
    } else if (entry.kind === "assistant_turn") {
      floorTo = entry.seq;
      awaited -= 1;
      sawUser = false;
    } else {
      done = true;
      break;
    }
  }
  return { floorTo, awaited, sawUser, verdicts, done: done || awaited <= 0 };
}
