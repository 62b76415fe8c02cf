// A new file's tab: its name field. Enter, or leaving it with a name, saves
// the file; Escape, or leaving it empty, discards the draft.
import { useEffect, useRef, useState } from "react";

export function DraftFileTab({
  surface,
  error,
  onCommit,
  onDiscard,
}: {
  surface: string; // the data-surface of the draft's body
  error?: string;
  onCommit: (name: string) => Promise<void>;
  onDiscard: () => void;
}) {
  const field = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const done = useRef(false);
  useEffect(() => field.current?.focus(), []);

  const commit = () => {
    if (busyRef.current || done.current) return;
    busyRef.current = true;
    setBusy(true);
    onCommit(field.current?.value ?? "").then(
      () => {
        done.current = true;
      },
      () => {
        busyRef.current = false;
        setBusy(false);
        requestAnimationFrame(() => field.current?.focus());
      },
    );
  };
  const discard = () => {
    if (done.current) return;
    done.current = true;
    onDiscard();
  };

  return (
    <input
      ref={field}
      className={"vq-draft-tab" + (error ? " has-error" : "")}
      aria-label="Name file"
      title={error || "Name file"}
      placeholder="Untitled"
      disabled={busy}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          commit();
        } else if (e.key === "Escape") {
          e.preventDefault();
          discard();
        }
      }}
      onBlur={(e) => {
        // Moving into the draft's own body is not leaving it: the body can be
        // written before the name.
        const to = e.relatedTarget instanceof Element ? e.relatedTarget : null;
        if (busyRef.current || to?.closest(`[data-surface="${surface}"]`)) return;
        if (e.currentTarget.value.trim()) commit();
        else discard();
      }}
    />
  );
}
