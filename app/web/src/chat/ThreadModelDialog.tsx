import { useEffect, useState } from "react";
import type { ModelInfo } from "../bridge/coreMethods";
import { errorMessage, sendRequest } from "../bridge/requests";
import { groupModelsByProvider, providerLabel } from "../models/modelGrouping";
import { Dialog } from "../ui/Dialog";

// "Model for this thread": the thread's model and thinking mode.
export function ThreadModelDialog({
  open,
  onClose,
  ensureThread,
}: {
  open: boolean;
  onClose: () => void;
  ensureThread: () => Promise<string>;
}) {
  const [info, setInfo] = useState<ModelInfo | null>(null);
  const [threadId, setThreadId] = useState<string | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    if (!open) return;
    let live = true;
    setInfo(null);
    setError("");
    ensureThread()
      .then((id) => {
        if (live) setThreadId(id);
        return sendRequest("model/get", { threadId: id });
      })
      .then(
        (answer) => live && setInfo(answer),
        (e) => live && setError(errorMessage(e)),
      );
    return () => {
      live = false;
    };
  }, [open, ensureThread]);

  const choose = (params: { model: string } | { thinkMode: string }) => {
    if (!info || !threadId) return;
    setInfo({ ...info, ...params });
    sendRequest("model/set", { threadId, ...params }).then(
      (answer) => setInfo(answer),
      (e) => setError(errorMessage(e)),
    );
  };
  const groups = groupModelsByProvider(info?.models ?? []);
  return (
    <Dialog title="Model for this thread" open={open} onClose={onClose} closeLabel="Close">
      {error ? <div className="vq-error">{error}</div> : null}
      {!info && !error ? <div className="muted">loading…</div> : null}
      {info ? (
        <>
          <div role="radiogroup" aria-label="Model" className="vq-field">
            <div className="vq-section-label">Model</div>
            {groups.map((g) => (
              <div key={g.provider}>
                {groups.length > 1 ? <div className="muted">{providerLabel(g.provider)}</div> : null}
                {g.models.map((m) => (
                  <label key={m.id} className="vq-radio">
                    <input
                      type="radio"
                      name="thread-model"
                      checked={info.model === m.id}
                      onChange={() => choose({ model: m.id })}
                    />{" "}
                    {m.label}
                  </label>
                ))}
              </div>
            ))}
          </div>
          <div role="radiogroup" aria-label="Thinking" className="vq-field">
            <div className="vq-section-label">Thinking</div>
            {info.thinkModes.map((t) => (
              <label key={t.id} className="vq-radio">
                <input
                  type="radio"
                  name="thread-think"
                  checked={info.thinkMode === t.id}
                  onChange={() => choose({ thinkMode: t.id })}
                />{" "}
                {t.label}
              </label>
            ))}
          </div>
        </>
      ) : null}
    </Dialog>
  );
}
