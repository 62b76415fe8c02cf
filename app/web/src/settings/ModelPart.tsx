import type { ModelInfo } from "../bridge/coreMethods";
import { sendRequest } from "../bridge/requests";
import { groupModelsByProvider, providerLabel } from "../models/modelGrouping";

// The default model and thinking level; a choice shows at once and the
// answer, when it comes, is the new model information.
export function ModelPart({
  model,
  onModel,
  missingCaption,
}: {
  model: ModelInfo | null;
  onModel: (model: ModelInfo) => void;
  missingCaption: string | null;
}) {
  const groups = groupModelsByProvider(model?.models ?? []);
  const choose = (params: { model: string } | { thinkMode: string }) => {
    if (!model) return;
    onModel({ ...model, ...params });
    sendRequest("model/set", params).then(
      (answer) => answer && Array.isArray(answer.models) && onModel(answer),
      () => {},
    );
  };
  return (
    <div className="vq-settings__part">
      <h3>Model</h3>
      <p>
        The default model + thinking level for new threads. Any thread can override this with <code>/model</code>.
      </p>
      <label className="vq-field">
        <span>Model</span>
        <select
          className="vq-select"
          aria-label="Model"
          disabled={!model}
          value={model?.model ?? ""}
          onChange={(e) => choose({ model: e.target.value })}
        >
          {groups.length > 1
            ? groups.map((g) => (
                <optgroup key={g.provider} label={providerLabel(g.provider)}>
                  {g.models.map((m) => (
                    <option key={m.id} value={m.id}>
                      {m.label}
                    </option>
                  ))}
                </optgroup>
              ))
            : groups.flatMap((g) =>
                g.models.map((m) => (
                  <option key={m.id} value={m.id}>
                    {m.label}
                  </option>
                )),
              )}
        </select>
      </label>
      <label className="vq-field">
        <span>Thinking</span>
        <select
          className="vq-select"
          aria-label="Thinking"
          disabled={!model}
          value={model?.thinkMode ?? ""}
          onChange={(e) => choose({ thinkMode: e.target.value })}
        >
          {(model?.thinkModes ?? []).map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      {missingCaption ? <div className="vq-caption">{missingCaption}</div> : null}
    </div>
  );
}
