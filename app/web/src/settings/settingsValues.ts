import { useEffect, useState } from "react";
import { callShell } from "../bridge/shellCommands";
import type { IdentityProfile, ModelInfo } from "../bridge/coreMethods";
import { sendRequest } from "../bridge/requests";
import { normalizeTheme, type ThemeName } from "../theme/themes";
import {
  NO_KEY,
  readEgress,
  readProviderStatus,
  type EgressMode,
  type ProviderId,
  type ProviderStatus,
} from "./providers";

export interface VaultConfig {
  current: string;
  envOverride: boolean;
  recents: string[];
}

export interface SettingsValues {
  statuses: Record<ProviderId, ProviderStatus>;
  theme: ThemeName;
  profile: string;
  egress: EgressMode;
  profiles: string[];
  model: ModelInfo | null;
  identity: IdentityProfile;
  vault: VaultConfig | null;
}

export const INITIAL_VALUES: SettingsValues = {
  statuses: { anthropic: NO_KEY, openai: NO_KEY, gemini: NO_KEY },
  theme: "sand",
  profile: "",
  egress: "first_touch",
  profiles: [],
  model: null,
  identity: { identity: "", preferences: "", pinned_context: "" },
  vault: null,
};

function readStatuses(providers: unknown): Record<ProviderId, ProviderStatus> {
  const p = (providers ?? {}) as Record<string, unknown>;
  return {
    anthropic: readProviderStatus(p.anthropic),
    openai: readProviderStatus(p.openai),
    gemini: readProviderStatus(p.gemini),
  };
}

function readVault(value: unknown): VaultConfig | null {
  if (!value || typeof value !== "object") return null;
  const v = value as { current?: unknown; envOverride?: unknown; recents?: unknown };
  return {
    current: typeof v.current === "string" ? v.current : "",
    envOverride: v.envOverride === true,
    recents: Array.isArray(v.recents) ? v.recents.filter((r): r is string => typeof r === "string") : [],
  };
}

async function attempt<T>(read: () => Promise<T>): Promise<T | undefined> {
  try {
    return await read();
  } catch {
    return undefined;
  }
}

// The eight reads on opening, one after another; a failed read leaves its
// field at the initial value. Each answer is shown as it arrives.
async function loadSettings(apply: (patch: Partial<SettingsValues>) => void): Promise<void> {
  const auth = await attempt(() => sendRequest("auth/status"));
  if (auth && auth.providers) apply({ statuses: readStatuses(auth.providers) });
  const theme = await attempt(() => sendRequest("config/get", { key: "theme" }));
  if (theme) apply({ theme: normalizeTheme(theme.value) });
  const profile = await attempt(() => sendRequest("config/get", { key: "permission_profile" }));
  if (profile && typeof profile.value === "string") apply({ profile: profile.value });
  const egress = await attempt(() => sendRequest("config/get", { key: "auto_approve_egress" }));
  if (egress) apply({ egress: readEgress(egress.value) });
  const profiles = await attempt(() => sendRequest("permissionProfile/list"));
  if (profiles && Array.isArray(profiles.profiles))
    apply({ profiles: profiles.profiles.map((p) => p?.id).filter((id): id is string => typeof id === "string") });
  const model = await attempt(() => sendRequest("model/get", {}));
  if (model && Array.isArray(model.models)) apply({ model });
  const identity = await attempt(() => sendRequest("identity/get"));
  if (identity)
    apply({
      identity: {
        identity: identity.identity ?? "",
        preferences: identity.preferences ?? "",
        pinned_context: identity.pinned_context ?? "",
      },
    });
  const vault = await attempt(() => callShell("vault_config_get"));
  const config = readVault(vault);
  if (config) apply({ vault: config });
}

// Fresh values on every opening; answers after closing change nothing.
export function useSettingsValues(): [SettingsValues, (patch: Partial<SettingsValues>) => void] {
  const [values, setValues] = useState<SettingsValues>(INITIAL_VALUES);
  useEffect(() => {
    let live = true;
    void loadSettings((patch) => live && setValues((v) => ({ ...v, ...patch })));
    return () => {
      live = false;
    };
  }, []);
  return [values, (patch) => setValues((v) => ({ ...v, ...patch }))];
}
