import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { textExtends, type ScanText } from "../markdown/textChunks";

export const BACKLOG_MS = 140;
export const MIN_SPEED = 90;
export const MAX_FRAME_MS = 64;
export const FADE_LENGTH = 9;
export const LOWEST_OPACITY = 0.12;
// The most code points one frame adds to what a streaming message shows.
// Rendering, layout and paint cost in proportion to what a frame adds; when
// text arrives faster than a frame can render (a long answer in large
// deltas), an uncapped step would add a share of a backlog of megabytes at
// once and block the page for seconds. Text at a model's usual pace never
// reaches the cap.
export const MAX_FRAME_POINTS = 4096;

// One frame of progress towards the target, in code points.
export function revealStep(position: number, target: number, dtMs: number): number {
  const dt = Math.min(MAX_FRAME_MS, Math.max(0, dtMs));
  const speed = Math.max(MIN_SPEED, ((target - position) * 1000) / BACKLOG_MS);
  return Math.min(target, position + Math.min(MAX_FRAME_POINTS, (speed * dt) / 1000));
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

// How much of the text shows (an offset in UTF-16 units) and the opacities
// of its last characters.
export interface Reveal {
  end: number;
  fades: number[];
}

const isHigh = (unit: number): boolean => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number): boolean => unit >= 0xdc00 && unit <= 0xdfff;

// The code points of text[from..], a pair cut at `from` counted whole.
function codePointsFrom(text: ScanText, from: number): number {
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
  text: ScanText;
  count: number;
  extended?: boolean; // whether `text` extends the text counted before
}

export function countCodePoints(previous: PointCount, text: ScanText): PointCount {
  if (text === previous.text) return previous;
  const grew = text.length >= previous.text.length && textExtends(text, previous.text);
  return {
    text,
    count: grew ? previous.count + codePointsFrom(text, previous.text.length) : codePointsFrom(text, 0),
    extended: grew,
  };
}

// A number of code points and the offset in UTF-16 units just past them.
export interface PointOffset {
  points: number;
  offset: number;
}

const pairAt = (text: ScanText, at: number): boolean =>
  at > 0 && at < text.length && isLow(text.charCodeAt(at)) && isHigh(text.charCodeAt(at - 1));

// The offset just past the first `points` code points of `text`, walking from
// a known offset of the same text (or of a text it extends), so that a frame
// reads only the characters between what it showed and what it shows.
export function offsetOfPoints(text: ScanText, from: PointOffset, points: number): PointOffset {
  let { points: at, offset } = from;
  if (offset > text.length) {
    at = 0;
    offset = 0;
  }
  // A pair whose high half ended the text when `from` was taken was counted
  // alone then and is one code point with its low half now.
  if (pairAt(text, offset)) offset += 1;
  for (; at < points && offset < text.length; at++) offset += pairAt(text, offset + 1) ? 2 : 1;
  for (; at > points && offset > 0; at--) offset -= pairAt(text, offset - 1) ? 2 : 1;
  return { points: at, offset };
}

export function useStreamingReveal(text: ScanText, settled: boolean): Reveal {
  const reduced = useReducedMotion();
  const counted = useRef<PointCount>({ text: "", count: 0 });
  const previousCount = counted.current;
  counted.current = countCodePoints(previousCount, text);
  const m = counted.current.count;
  const position = useRef(0);
  const previousLength = useRef(0);
  // What the last render showed: its code points and their end in the text.
  const shown = useRef<PointOffset>({ points: 0, offset: 0 });
  if (counted.current !== previousCount && !counted.current.extended) shown.current = { points: 0, offset: 0 };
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
  // Text shown at once still comes in at most a frame's worth at a time once
  // some of it shows: a message settled while far behind, or a large delta
  // under reduced motion, catches up over a few frames.
  const points = immediate
    ? shown.current.points === 0 || m - shown.current.points <= MAX_FRAME_POINTS
      ? m
      : shown.current.points
    : position.current >= target
      ? m
      : Math.min(Math.floor(position.current), m);
  const catchingUp = immediate && points < m;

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

  useEffect(() => {
    if (!catchingUp) return;
    const handle = requestAnimationFrame(() => {
      shown.current = offsetOfPoints(text, shown.current, Math.min(m, shown.current.points + MAX_FRAME_POINTS));
      setFrame((f) => f + 1);
    });
    return () => cancelAnimationFrame(handle);
  }, [catchingUp, text, m, points]);

  shown.current = offsetOfPoints(text, shown.current, points);
  // Only the offset is passed on: slicing the text up to it would copy all
  // that shows on every frame.
  const end = points >= m ? text.length : shown.current.offset;
  if (immediate || m === 0 || position.current >= target) return { end, fades: [] };
  return { end, fades: fadeOpacities(position.current, points) };
}
