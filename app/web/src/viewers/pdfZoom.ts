// Zoom of the PDF view: steps of 1.25 between a quarter and four times.
export const PDF_ZOOM_MIN = 0.25;
export const PDF_ZOOM_MAX = 4;

export function pdfZoomStep(zoom: number, direction: "in" | "out"): number {
  const next = direction === "in" ? zoom * 1.25 : zoom / 1.25;
  return Math.min(PDF_ZOOM_MAX, Math.max(PDF_ZOOM_MIN, next));
}

// Layout width of a page in a scroll area of the given width.
export function pdfPageWidth(areaWidth: number, zoom: number): number {
  if (areaWidth < 32) return 0;
  return Math.min(areaWidth - 32, 1000) * zoom;
}
