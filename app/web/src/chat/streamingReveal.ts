import { useEffect, useRef, useState, useSyncExternalStore } from "react";

export const BACKLOG_MS = 140;
export const MIN_SPEED = 90;
export const MAX_FRAME_MS = 64;
export const FADE_LENGTH = 9;
export const LOWEST_OPACITY = 0.12;

// One frame of progress towards the target, in code points.
export function revealStep(position: number, target: number, dtMs: number): number {
  const dt = Math.min(MAX_FRAME_MS, Math.max(0, dtMs));
  const speed = Math.max(MIN_SPEED, ((target - position) * 1000) / BACKLOG_MS);
  return Math.min(target, position + (speed * dt) / 1000);
}

export function revealSpeed(position: number, target: number): number {
  return Math.max(MIN_SPEED, ((target - position) * 1000) / BACKLOG_MS);
}

// Opacities of the trailing shown characters, in reading order.
export function fadeOpacities(position: number, shown: number): number[] {
  const out: number[] = [];
  for (let index = shown - 1; index >= 0; index--) {
    const d = position - 1 - index;
    if (d >= FADE_LENGTH) break;
    const t = d <= 0 ? 0 : d / FADE_LENGTH;
    out.push(LOWEST_OPACITY + (1 - LOWEST_OPACITY) * (1 - (1 - t) ** 2));
  }
  return out.reverse();
}

// One query for the whole page: every message body asks, and a history
// shows many of them at once.
let motionQuery: MediaQueryList | null | undefined;
function reducedMotionQuery(): MediaQueryList | null {
  if (motionQuery === undefined) {
    motionQuery =
      typeof window !== "undefined" && window.matchMedia ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
  }
  return motionQuery;
}

function subscribeReducedMotion(listener: () => void): () => void {
  const query = reducedMotionQuery();
  if (!query) return () => {};
  query.addEventListener("change", listener);
  return () => query.removeEventListener("change", listener);
}

const prefersReducedMotion = (): boolean => !!reducedMotionQuery()?.matches;

export function useReducedMotion(): boolean {
  return useSyncExternalStore(subscribeReducedMotion, prefersReducedMotion, () => false);
}

export interface Reveal {
  text: string;
  fades: number[];
}

const isHigh = (unit: number): boolean => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number): boolean => unit >= 0xdc00 && unit <= 0xdfff;

// The code points of text[from..], a pair cut at `from` counted whole.
function codePointsFrom(text: string, from: number): number {
  let count = 0;
  for (let i = from; i < text.length; i++) {
    if (!(isLow(text.charCodeAt(i)) && i > 0 && isHigh(text.charCodeAt(i - 1)))) count++;
  }
  return count;
}

// A text's code points, counted again only for what was appended since the
// last count: a long answer streaming in is not split into code points on
// every frame.
export interface PointCount {
  text: string;
  count: number;
}

export function countCodePoints(previous: PointCount, text: string): PointCount {
  if (text === previous.text) return previous;
  const grew = text.length >= previous.text.length && text.startsWith(previous.text);
  return { text, count: grew ? previous.count + codePointsFrom(text, previous.text.length) : codePointsFrom(text, 0) };
}

// The offset in UTF-16 units just past the first `points` code points of a
// text of `total` code points, walking back from its end.
export function offsetOfPoint(text: string, total: number, points: number): number {
  let at = text.length;
  for (let back = total - points; back > 0 && at > 0; back--) {
    at -= 1;
    if (at > 0 && isLow(text.charCodeAt(at)) && isHigh(text.charCodeAt(at - 1))) at -= 1;
  }
  return at;
}

export function useStreamingReveal(text: string, settled: boolean): Reveal {
  const reduced = useReducedMotion();
  const counted = useRef<PointCount>({ text: "", count: 0 });
  counted.current = countCodePoints(counted.current, text);
  const m = counted.current.count;
  const position = useRef(0);
  const previousLength = useRef(0);
  const [, setFrame] = useState(0);
  const immediate = reduced || settled;

  if (immediate) {
    position.current = m;
  } else {
    if (m > previousLength.current && position.current > previousLength.current)
      position.current = previousLength.current;
    if (m < position.current) position.current = m;
  }
  previousLength.current = m;
  const target = m + FADE_LENGTH;

  useEffect(() => {
    if (immediate || m === 0 || position.current >= target) return;
    let last: number | null = null;
    let handle = 0;
    const tick = (now: number) => {
      const dt = last === null ? 0 : now - last;
      last = now;
      position.current = revealStep(position.current, target, dt);
      setFrame((f) => f + 1);
      if (position.current < target) handle = requestAnimationFrame(tick);
    };
    handle = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(handle);
  }, [text, immediate, target, m]);

  if (immediate) return { text, fades: [] };
  if (m === 0) return { text: "", fades: [] };
  if (position.current >= target) return { text, fades: [] };
  const shown = Math.min(Math.floor(position.current), m);
  return { text: text.slice(0, offsetOfPoint(text, m, shown)), fades: fadeOpacities(position.current, shown) };
}
