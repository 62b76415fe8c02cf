// One zoom for every text view, kept in local storage.
import { useSyncExternalStore } from "react";

export const ZOOM_KEY = "tavolen.editor.zoom.v1";
export const ZOOM_MIN = 0.75;
export const ZOOM_MAX = 1.6;

export function clampZoom(value: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, value));
}

export function zoomStep(current: number, direction: "in" | "out"): number {
  const next = Math.round((current + (direction === "in" ? 0.1 : -0.1)) * 100) / 100;
  return clampZoom(next);
}

export function readZoom(stored: string | null): number {
  if (stored === null) return 1;
  try {
    const value: unknown = JSON.parse(stored);
    return typeof value === "number" && Number.isFinite(value) ? clampZoom(value) : 1;
  } catch {
    return 1;
  }
}

let zoom: number | null = null;
const listeners = new Set<() => void>();

function current(): number {
  if (zoom === null) {
    try {
      zoom = readZoom(localStorage.getItem(ZOOM_KEY));
    } catch {
      zoom = 1;
    }
  }
  return zoom;
}

export function stepEditorZoom(direction: "in" | "out"): void {
  zoom = zoomStep(current(), direction);
  try {
    localStorage.setItem(ZOOM_KEY, JSON.stringify(zoom));
  } catch {
    // A full or refused storage keeps the zoom for this session only.
  }
  for (const listener of [...listeners]) listener();
}

export function useEditorZoom(): number {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    current,
    current,
  );
}
