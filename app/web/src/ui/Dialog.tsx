import { useEffect, type ReactNode } from "react";

export function Dialog({
  title,
  open,
  onClose,
  children,
  wide,
}: {
  title: ReactNode;
  open: boolean;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
}) {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, onClose]);
  if (!open) return null;
  return (
    <div className="vq-dialog-backdrop" onClick={onClose}>
      <div
        className={"vq-dialog" + (wide ? " vq-dialog--wide" : "")}
        role="dialog"
        aria-modal="true"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="vq-dialog__title">{title}</div>
        <div className="vq-dialog__body">{children}</div>
      </div>
    </div>
  );
}
