import { useEffect } from "react";
import "./places.css";

export const SWITCH_ERROR_MS = 6000;

// The last failed space switch; a click or six seconds dismiss it.
export function SpaceSwitchErrorBanner({ text, onDismiss }: { text: string | null; onDismiss: () => void }) {
  useEffect(() => {
    if (text === null) return;
    const timer = window.setTimeout(onDismiss, SWITCH_ERROR_MS);
    return () => window.clearTimeout(timer);
  }, [text, onDismiss]);
  if (text === null) return null;
  return (
    <button type="button" className="vq-switch-error" role="alert" onClick={onDismiss}>
      {text}
    </button>
  );
}
