import { useState } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { CopyLinkField } from "../ui/CopyLinkField";
import { KeyField } from "./KeyField";
import { readProviderStatus, REMOVED_STATUS, SAVED_STATUS, type ProviderRow, type ProviderStatus } from "./providers";

// One provider's key: a key from the environment is only named, never
// editable here; a typed key stays in its password field until saved.
export function ProviderKeyBlock({
  provider,
  status,
  onStatus,
}: {
  provider: ProviderRow;
  status: ProviderStatus;
  onStatus: (status: ProviderStatus) => void;
}) {
  const [key, setKey] = useState("");
  const [line, setLine] = useState("");
  const trimmed = key.trim();
  if (status.source === "env") {
    return (
      <div className="vq-settings__provider" data-provider={provider.id}>
        <div className="vq-caption vq-settings__provider-name">{provider.name}</div>
        <p>
          Using <code>{provider.envVar}</code> from the environment (dev override). Unset it to manage your key here.
        </p>
      </div>
    );
  }
  const save = async () => {
    if (!trimmed) return;
    setLine("Saving…");
    try {
      const answer = await sendRequest("auth/setKey", { provider: provider.id, key: trimmed });
      onStatus(readProviderStatus(answer));
      setKey("");
      setLine(SAVED_STATUS);
    } catch (error) {
      setLine("Couldn't save: " + errorMessage(error));
    }
  };
  const remove = async () => {
    try {
      const answer = await sendRequest("auth/clear", { provider: provider.id });
      onStatus(readProviderStatus(answer));
      setKey("");
      setLine(REMOVED_STATUS);
    } catch {
      // nothing changes
    }
  };
  return (
    <div className="vq-settings__provider" data-provider={provider.id}>
      <div className="vq-caption vq-settings__provider-name">{provider.name}</div>
      <p>{status.configured ? provider.savedText : provider.emptyText}</p>
      <p>{provider.keysText}</p>
      <CopyLinkField text={provider.keysPage} copyLabel={"Copy link to the " + provider.name + " API keys page"} />
      <KeyField
        label={provider.name + " API key"}
        placeholder={provider.placeholder}
        value={key}
        onChange={setKey}
        onEnter={() => void save()}
      />
      <div className="vq-row-actions">
        <button className="vq-button vq-button--primary" disabled={!trimmed} onClick={() => void save()}>
          {status.configured ? "Replace key" : "Save key"}
        </button>
        {status.configured ? (
          <button className="vq-button" onClick={() => void remove()}>
            Remove key
          </button>
        ) : null}
      </div>
      <div className="vq-hint" role="status">
        {line}
      </div>
    </div>
  );
}
