// The model providers whose API keys the settings manage, and the readings
// of the stored settings shown beside them.
import { providerOf, type ModelEntry } from "../models/modelGrouping";

export type ProviderId = "anthropic" | "openai" | "gemini";

export interface ProviderRow {
  id: ProviderId;
  name: string;
  envVar: string;
  savedText: string;
  emptyText: string;
  keysText: string;
  keysPage: string;
  placeholder: string;
}

export const PROVIDERS: ProviderRow[] = [
  {
    id: "anthropic",
    name: "Anthropic",
    envVar: "$ANTHROPIC_API_KEY",
    savedText: "Your Anthropic API key is saved privately on this computer. Replace it below, or remove it.",
    emptyText:
      "Add your Anthropic API key to start using Tavolen. It's saved privately on this computer (not synced anywhere).",
    keysText:
      "Tavolen bills per token against your own Console API key — separate from a Claude Pro or Max subscription, which can't be used for API access. Create or copy a key here:",
    keysPage: "https://console.anthropic.com/settings/keys",
    placeholder: "sk-ant-…",
  },
  {
    id: "openai",
    name: "OpenAI",
    envVar: "$OPENAI_API_KEY",
    savedText: "Your OpenAI API key is saved privately on this computer. Replace it below, or remove it.",
    emptyText:
      "Optional — add an OpenAI API key to use the GPT models in the model picker. It's saved privately on this computer (not synced anywhere).",
    keysText: "GPT turns bill per token against your own OpenAI platform key. Create or copy a key here:",
    keysPage: "https://platform.openai.com/api-keys",
    placeholder: "sk-…",
  },
  {
    id: "gemini",
    name: "Google",
    envVar: "$GEMINI_API_KEY",
    savedText: "Your Google API key is saved privately on this computer. Replace it below, or remove it.",
    emptyText:
      "Optional — add a Google API key to use the Gemini models in the model picker. It's saved privately on this computer (not synced anywhere).",
    keysText: "Gemini turns bill per token against your own Google AI Studio key. Create or copy a key here:",
    keysPage: "https://aistudio.google.com/apikey",
    placeholder: "AIza…",
  },
];

export const ANTHROPIC = PROVIDERS[0];

export const SAVED_STATUS = "Saved on this computer. It applies right away — no restart needed.";
export const REMOVED_STATUS = "Removed — the key is no longer on this computer.";

// The product has no feedback address yet; its caption stays hidden while
// this is empty.
export const FEEDBACK_EMAIL = "";

export interface ProviderStatus {
  configured: boolean;
  source: string;
}

export const NO_KEY: ProviderStatus = { configured: false, source: "none" };

export function readProviderStatus(value: unknown): ProviderStatus {
  if (!value || typeof value !== "object") return NO_KEY;
  const v = value as { configured?: unknown; source?: unknown };
  return { configured: v.configured === true, source: typeof v.source === "string" ? v.source : "none" };
}

// anthropic always, plus every provider of the known models, in table order;
// all three while the models are unknown.
export function shownProviders(models: ModelEntry[] | null): ProviderRow[] {
  if (!models) return PROVIDERS;
  const used = new Set(models.map(providerOf));
  return PROVIDERS.filter((p) => p.id === "anthropic" || used.has(p.id));
}

export function missingProvidersCaption(
  shown: ProviderRow[],
  statuses: Partial<Record<ProviderId, ProviderStatus>>,
): string | null {
  const missing = shown.filter((p) => {
    const s = statuses[p.id] ?? NO_KEY;
    return !s.configured && s.source !== "env";
  });
  if (missing.length === 0) return null;
  const many = missing.length > 1;
  return (
    "Add " +
    missing.map((p) => p.name).join(" or ") +
    " API key" +
    (many ? "s" : "") +
    " in Account above to use the " +
    (many ? "corresponding" : "matching") +
    " models."
  );
}

export type EgressMode = "first_touch" | "open" | "gated";

export const EGRESS_OPTIONS: { value: EgressMode; label: string }[] = [
  { value: "first_touch", label: "First-touch (recommended)" },
  { value: "open", label: "Open — auto-approve all" },
  { value: "gated", label: "Gated — ask every fetch" },
];

export function readEgress(value: unknown): EgressMode {
  if (value === true) return "open";
  if (value === false) return "gated";
  if (typeof value !== "string") return "first_touch";
  const v = value.trim().toLowerCase().replace(/-/g, "_");
  return v === "open" || v === "gated" || v === "first_touch" ? v : "first_touch";
}
