import { useState } from "react";
import { callShell } from "../bridge/shellCommands";
import { errorMessage } from "../bridge/requests";
import type { VaultConfig } from "./settingsValues";

// The vault folder: switching records the folder and relaunches into it.
export function VaultPart({ vault }: { vault: VaultConfig | null }) {
  const [line, setLine] = useState("");
  const switchTo = async (path: string) => {
    setLine("Switching vault — Tavolen will relaunch…");
    try {
      await callShell("vault_config_set", { path });
      await callShell("vault_restart");
    } catch (error) {
      setLine("Couldn't switch vault: " + errorMessage(error));
    }
  };
  const pick = async () => {
    let path: unknown;
    try {
      path = await callShell("vault_pick_folder");
    } catch {
      return;
    }
    if (typeof path === "string" && path) await switchTo(path);
  };
  return (
    <div className="vq-settings__part">
      <h3>Vault</h3>
      <p>
        The folder where Tavolen keeps your notes and local data. Choosing another folder relaunches Tavolen into it.
      </p>
      {vault ? (
        <>
          <label className="vq-field">
            <span>Current vault</span>
            <input className="vq-input" readOnly value={vault.current} />
          </label>
          {vault.envOverride ? (
            <div className="vq-caption">
              Pinned by <code>$TAVOLEN_VAULT</code> (dev override). Unset it to switch vaults here.
            </div>
          ) : (
            <>
              <div className="vq-row-actions">
                <button className="vq-button" onClick={() => void pick()}>
                  Change vault…
                </button>
              </div>
              {vault.recents.length ? (
                <>
                  <div className="vq-caption">Recent vaults</div>
                  {vault.recents.map((path) => (
                    <div key={path} className="vq-settings__recent">
                      <span className="vq-settings__recent-path" title={path}>
                        {path}
                      </span>
                      <button className="vq-button" onClick={() => void switchTo(path)}>
                        Open
                      </button>
                    </div>
                  ))}
                </>
              ) : null}
            </>
          )}
        </>
      ) : null}
      {line ? (
        <div className="vq-hint" role="status">
          {line}
        </div>
      ) : null}
    </div>
  );
}
