// A draggable column edge: reports the pointer's x while the primary button
// is held, and keeps embedded web views in step with the moving layout.
import { useEffect, useRef } from "react";

export function ColumnSplitter({ onDrag, onEnd }: { onDrag: (x: number) => void; onEnd?: () => void }) {
  const stop = useRef<(() => void) | null>(null);
  const handlers = useRef({ onDrag, onEnd });
  handlers.current = { onDrag, onEnd };
  useEffect(() => () => stop.current?.(), []);

  const start = (event: React.PointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    let frame = 0;
    const move = (e: PointerEvent) => {
      handlers.current.onDrag(e.clientX);
      // Native panes follow their placeholder once per frame, not per event.
      if (!frame)
        frame = requestAnimationFrame(() => {
          frame = 0;
          window.dispatchEvent(new Event("tavolen:webview-reframe"));
        });
    };
    const end = () => {
      stop.current = null;
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      handlers.current.onEnd?.();
      window.dispatchEvent(new Event("tavolen:webview-resume"));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    stop.current = end;
  };

  return (
    <div className="vq-splitter" role="separator" aria-orientation="vertical" aria-label="Resize" onPointerDown={start}>
      <div />
    </div>
  );
}
