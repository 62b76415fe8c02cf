// One floating widget: dragged by a press anywhere but its controls, resized
// from its grip, hidden or deleted from its hover buttons. Every change the
// user makes ends in one layout patch; the document's own values are taken
// over only while no drag or resize is under way.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { draggedPosition, resizedSize, resizeStart } from "./frameGeometry";
import { deleteChange, hideChange, moveChange, resizeChange, type LayoutChange } from "./layoutPatches";
import type { WidgetPlacement } from "./layoutWalk";
import { WidgetRenderer } from "./WidgetRenderer";
import { hasDefaultSize } from "./widgetKinds";

const DEFAULT_SIZE = { width: 260, height: 150 };
const NO_DRAG = "a, button, input, textarea, select, .vq-frame__grip";
const CLICKABLE_SHAPE = "[data-click]";
// Kinds whose content fills the frame to its edges.
const BARE_KINDS: ReadonlySet<string> = new Set(["image", "embed", "code_mode"]);

type Gesture = { pointerId: number; startX: number; startY: number };

// While a frame is dragged nothing on the page takes part in a text
// selection: the pointer sweeps over the chat and the views beneath it, and a
// browser may extend a selection from the press even though the frame itself
// cannot be selected.
const DRAGGING_CLASS = "vq-dragging-widget";
const refuseSelection = (event: Event) => event.preventDefault();
function holdSelection(on: boolean): void {
  document.documentElement.classList.toggle(DRAGGING_CLASS, on);
  if (on) {
    document.getSelection()?.removeAllRanges();
    document.addEventListener("selectstart", refuseSelection, true);
  } else {
    document.removeEventListener("selectstart", refuseSelection, true);
  }
}

export function WidgetFrame({
  placement,
  onChange,
}: {
  placement: WidgetPlacement;
  onChange: (change: LayoutChange) => void;
}) {
  const [position, setPosition] = useState({ x: placement.x, y: placement.y });
  const [size, setSize] = useState<{ width?: number; height?: number }>({
    width: placement.width,
    height: placement.height,
  });
  const [pressed, setPressed] = useState(false);
  const frame = useRef<HTMLDivElement>(null);
  const drag = useRef<(Gesture & { from: { x: number; y: number }; captured: boolean }) | null>(null);
  const resize = useRef<(Gesture & { from: { width: number; height: number } }) | null>(null);
  // The latest values, for the release handlers.
  const current = useRef({ position, size });
  current.current = { position, size };

  useEffect(() => {
    if (!drag.current) setPosition({ x: placement.x, y: placement.y });
  }, [placement.x, placement.y]);
  useEffect(() => {
    if (!resize.current) setSize({ width: placement.width, height: placement.height });
  }, [placement.width, placement.height]);
  useEffect(() => {
    const gesture = drag;
    return () => {
      if (gesture.current) holdSelection(false);
    };
  }, []);
  // A press on a cell's clickable shape is not captured (see onPointerDown),
  // so released off the frame its release never reaches the frame: the
  // window's sees it, and ends the press there, with the page's refusal of
  // text selection. So does the window losing the focus mid-press, when the
  // release may come to another window.
  const endDragRef = useRef<(event: PointerEvent) => void>(() => {});
  useEffect(() => {
    if (!pressed) return;
    const release = (event: PointerEvent) => {
      if (!frame.current?.contains(event.target as Node)) endDragRef.current(event);
    };
    const lost = () => {
      const d = drag.current;
      if (d) endDragRef.current(new PointerEvent("pointercancel", { pointerId: d.pointerId }));
    };
    window.addEventListener("pointerup", release, true);
    window.addEventListener("pointercancel", release, true);
    window.addEventListener("blur", lost);
    return () => {
      window.removeEventListener("pointerup", release, true);
      window.removeEventListener("pointercancel", release, true);
      window.removeEventListener("blur", lost);
    };
  }, [pressed]);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    if (event.button !== 0 || target.closest(NO_DRAG)) return;
    // A captured pointer's click goes to the frame, so a press on a cell's
    // clickable shape is captured only once the pointer moves.
    const captured = !target.closest(CLICKABLE_SHAPE);
    if (captured) event.currentTarget.setPointerCapture(event.pointerId);
    // No mouse press follows, so no selection starts from it; a click still does.
    event.preventDefault();
    holdSelection(true);
    drag.current = {
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      from: position,
      captured,
    };
    setPressed(true);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== event.pointerId) return;
    if (!d.captured) {
      event.currentTarget.setPointerCapture(event.pointerId);
      d.captured = true;
    }
    setPosition(draggedPosition(d.from, event.clientX - d.startX, event.clientY - d.startY));
  };
  const endDrag = (event: ReactPointerEvent<HTMLDivElement> | PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== event.pointerId) return;
    drag.current = null;
    holdSelection(false);
    setPressed(false);
    // A release ends where its own event is: the last move may not have
    // been drawn yet. A cancelled gesture keeps what was drawn.
    const end =
      event.type === "pointerup"
        ? draggedPosition(d.from, event.clientX - d.startX, event.clientY - d.startY)
        : current.current.position;
    setPosition(end);
    onChange(moveChange(placement, end.x, end.y));
  };
  endDragRef.current = endDrag;

  const onGripDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.currentTarget.setPointerCapture(event.pointerId);
    const rect = frame.current?.getBoundingClientRect() ?? null;
    resize.current = {
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      from: resizeStart(size.width, size.height, rect),
    };
  };
  const onGripMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const r = resize.current;
    if (!r || r.pointerId !== event.pointerId) return;
    setSize(resizedSize(r.from, event.clientX - r.startX, event.clientY - r.startY));
  };
  const endResize = (event: ReactPointerEvent<HTMLDivElement>) => {
    const r = resize.current;
    if (!r || r.pointerId !== event.pointerId) return;
    resize.current = null;
    const { width, height } =
      event.type === "pointerup"
        ? resizedSize(r.from, event.clientX - r.startX, event.clientY - r.startY)
        : current.current.size;
    if (width === undefined || height === undefined) return;
    setSize({ width, height });
    onChange(resizeChange(placement, width, height));
  };

  const sized = hasDefaultSize(placement.node.kind);
  const width = size.width ?? (sized ? DEFAULT_SIZE.width : undefined);
  const height = size.height ?? (sized ? DEFAULT_SIZE.height : undefined);
  return (
    <div
      ref={frame}
      className={"vq-frame" + (pressed ? " is-pressed" : "")}
      style={{ left: position.x, top: position.y, width, height }}
      data-widget-id={placement.node.id}
      data-widget-path={placement.path}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
    >
      <div className={"vq-frame__content" + (BARE_KINDS.has(placement.node.kind) ? " vq-frame__content--bare" : "")}>
        <WidgetRenderer node={placement.node} />
      </div>
      <div className="vq-frame__controls">
        <button
          className="vq-frame__button"
          title="Hide widget (reopen from the widgets menu)"
          aria-label="Hide widget"
          onClick={() => onChange(hideChange(placement))}
        >
          –
        </button>
        <button
          className="vq-frame__button"
          title="Delete widget"
          aria-label="Delete widget"
          onClick={() => onChange(deleteChange(placement))}
        >
          ×
        </button>
      </div>
      <div
        className="vq-frame__grip"
        onPointerDown={onGripDown}
        onPointerMove={onGripMove}
        onPointerUp={endResize}
        onPointerCancel={endResize}
      />
    </div>
  );
}
