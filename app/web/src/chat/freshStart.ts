// The persisted fresh-start state: the floor below which history is hidden and
// whether the next message starts with no carried-over context.

export interface FreshStartState {
  floorSeq: number;
  armed: boolean;
}

export const FRESH_START_KEY = "tavolen.freshStart";
export const FRESH_START_EVENT = "tavolen:fresh-start";
export const FRESH_START_REQUEST = "tavolen:fresh-start-request";

export function parseFreshStart(text: string | null): FreshStartState {
  if (text === null) return { floorSeq: 0, armed: false };
  try {
    const value = JSON.parse(text);
    if (!value || typeof value !== "object") return { floorSeq: 0, armed: false };
    const floor = value.floorSeq;
    const floorSeq = typeof floor === "number" && Number.isFinite(floor) && floor > 0 ? Math.floor(floor) : 0;
    return { floorSeq, armed: value.armed === true };
  } catch {
    return { floorSeq: 0, armed: false };
  }
}

let memory: FreshStartState | null = null;

export function readFreshStart(): FreshStartState {
  if (memory) return memory;
  let text: string | null = null;
  try {
    text = window.localStorage.getItem(FRESH_START_KEY);
  } catch {
    text = null;
  }
  memory = parseFreshStart(text);
  return memory;
}

export function writeFreshStart(state: FreshStartState): void {
  memory = { floorSeq: state.floorSeq, armed: state.armed };
  try {
    window.localStorage.setItem(FRESH_START_KEY, JSON.stringify(memory));
  } catch {
    // storage may be full or disabled: memory still holds the state
  }
  window.dispatchEvent(new CustomEvent(FRESH_START_EVENT, { detail: memory }));
}

export function requestFreshStart(): void {
  window.dispatchEvent(new Event(FRESH_START_REQUEST));
}
