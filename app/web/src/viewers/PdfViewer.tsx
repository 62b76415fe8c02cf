// A PDF drawn page by page onto canvases, each page rendered once it comes
// near the visible part of the view. The parser runs in a worker script that
// is one of the application's own assets.
import { useEffect, useRef, useState } from "react";
import {
  getDocument,
  GlobalWorkerOptions,
  type PDFDocumentProxy,
  type PDFPageProxy,
  type RenderTask,
} from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { assetUrl } from "../bridge/framework";
import { errorMessage } from "../bridge/requests";
import { pdfPageWidth, pdfZoomStep, PDF_ZOOM_MAX, PDF_ZOOM_MIN } from "./pdfZoom";

GlobalWorkerOptions.workerSrc = workerUrl;

const NEAR_PX = 300;

export default function PdfViewer({ path }: { path: string }) {
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [zoom, setZoom] = useState(1);
  const [areaWidth, setAreaWidth] = useState(0);
  const scrollRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setDoc(null);
    setError(null);
    // No code is ever compiled from a document's fonts.
    const task = getDocument({ url: assetUrl(path), ...{ isEvalSupported: false } });
    let gone = false;
    task.promise.then(
      (loaded) => !gone && setDoc(loaded),
      (failure) => !gone && setError("Couldn't open this PDF: " + errorMessage(failure)),
    );
    return () => {
      gone = true;
      void task.destroy();
    };
  }, [path]);

  useEffect(() => {
    const area = scrollRef.current;
    if (!area) return;
    const observer = new ResizeObserver(() => setAreaWidth(area.clientWidth));
    observer.observe(area);
    setAreaWidth(area.clientWidth);
    return () => observer.disconnect();
  }, [doc]);

  if (error !== null) return <div className="vq-viewer__message">{error}</div>;
  const pages = doc?.numPages ?? 0;
  const width = pdfPageWidth(areaWidth, zoom);
  return (
    <div className="vq-pdf">
      <div className="vq-pdf__toolbar">
        <button
          className="vq-button"
          disabled={!doc || zoom <= PDF_ZOOM_MIN}
          onClick={() => setZoom((z) => pdfZoomStep(z, "out"))}
        >
          Zoom out
        </button>
        <button
          className="vq-button"
          disabled={!doc || zoom >= PDF_ZOOM_MAX}
          onClick={() => setZoom((z) => pdfZoomStep(z, "in"))}
        >
          Zoom in
        </button>
        <button className="vq-button" disabled={!doc || zoom === 1} onClick={() => setZoom(1)}>
          Fit to width
        </button>
        <span className="vq-pdf__zoom">{Math.round(zoom * 100)}%</span>
        <span className="vq-pdf__count">{doc ? `${pages} ${pages === 1 ? "page" : "pages"}` : ""}</span>
      </div>
      <div className="vq-pdf__scroll" ref={scrollRef}>
        {doc ? (
          Array.from({ length: pages }, (_, i) => (
            <PdfPage key={i} doc={doc} number={i + 1} width={width} scrollRef={scrollRef} />
          ))
        ) : (
          <div className="vq-viewer__loading">loading…</div>
        )}
      </div>
    </div>
  );
}

function PdfPage({
  doc,
  number,
  width,
  scrollRef,
}: {
  doc: PDFDocumentProxy;
  number: number;
  width: number;
  scrollRef: React.RefObject<HTMLDivElement | null>;
}) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [page, setPage] = useState<PDFPageProxy | null>(null);
  const [near, setNear] = useState(false);
  const aspect = page ? page.getViewport({ scale: 1 }).height / page.getViewport({ scale: 1 }).width : 11 / 8.5;

  useEffect(() => {
    const canvas = canvasRef.current;
    const root = scrollRef.current;
    if (!canvas || !root) return;
    const observer = new IntersectionObserver((entries) => setNear(entries.some((e) => e.isIntersecting)), {
      root,
      rootMargin: `${NEAR_PX}px 0px`,
    });
    observer.observe(canvas);
    return () => observer.disconnect();
  }, [scrollRef]);

  useEffect(() => {
    if (!near || page) return;
    let gone = false;
    doc.getPage(number).then(
      (p) => !gone && setPage(p),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [near, page, doc, number]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!near || !page || !canvas || width <= 0) return;
    const base = page.getViewport({ scale: 1 });
    const scale = (width / base.width) * Math.max(1, window.devicePixelRatio || 1);
    const viewport = page.getViewport({ scale });
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    let task: RenderTask | null = page.render({ canvas, viewport });
    task.promise.then(
      () => {
        task = null;
        canvas.dataset.rendered = "true";
      },
      () => {},
    );
    return () => task?.cancel();
  }, [near, page, width]);

  return (
    <canvas
      ref={canvasRef}
      className="vq-pdf__page"
      data-page={number}
      style={{ width: width + "px", height: width * aspect + "px" }}
    />
  );
}
