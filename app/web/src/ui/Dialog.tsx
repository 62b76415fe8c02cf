import { useEffect, useLayoutEffect, useRef, type CSSProperties, type ReactNode } from "react";
import { addOpenDialog } from "./openDialogs";

// A modal dialog: Escape and a click beside it close it, unless
// `dismissible` is false (while it is busy, say).
export function Dialog({
  title,
  open,
  onClose,
  children,
  wide,
  className,
  style,
  backdropClassName,
  dismissible = true,
  closeLabel,
}: {
  title: ReactNode;
  open: boolean;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
  className?: string;
  style?: CSSProperties;
  backdropClassName?: string;
  dismissible?: boolean;
  // When given, a close button with this label stands beside the title.
  closeLabel?: string;
}) {
  useEffect(() => {
    if (!open || !dismissible) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, onClose, dismissible]);
  const dialog = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => (open && dialog.current ? addOpenDialog(dialog.current) : undefined), [open]);
  if (!open) return null;
  return (
    <div
      className={"vq-dialog-backdrop" + (backdropClassName ? " " + backdropClassName : "")}
      onClick={dismissible ? onClose : undefined}
    >
      <div
        className={"vq-dialog" + (wide ? " vq-dialog--wide" : "") + (className ? " " + className : "")}
        ref={dialog}
        style={style}
        role="dialog"
        aria-modal="true"
        aria-label={typeof title === "string" ? title : undefined}
        onClick={(e) => e.stopPropagation()}
      >
        {title !== null || closeLabel ? (
          <div className="vq-dialog__title">
            <span className="vq-dialog__title-text">{title}</span>
            {closeLabel ? (
              <button className="vq-icon vq-dialog__close" aria-label={closeLabel} title={closeLabel} onClick={onClose}>
                ×
              </button>
            ) : null}
          </div>
        ) : null}
        <div className="vq-dialog__body">{children}</div>
      </div>
    </div>
  );
}
