import { describe, expect, it } from "vitest";
import { missingProvidersCaption, PROVIDERS, readEgress, shownProviders } from "./providers";

describe("readEgress", () => {
  it.each([
    ["First-Touch", "first_touch"],
    ["OPEN", "open"],
    ["  gated ", "gated"],
    ["first-touch", "first_touch"],
    [true, "open"],
    [false, "gated"],
    ["yes", "first_touch"],
    [null, "first_touch"],
    [undefined, "first_touch"],
    [1, "first_touch"],
  ])("%j → %s", (value, mode) => expect(readEgress(value)).toBe(mode));
});

describe("shownProviders", () => {
  it.each([
    ["only Anthropic models", [{ id: "a", label: "A", provider: "anthropic" }], ["anthropic"]],
    ["models without provider", [{ id: "a", label: "A" }], ["anthropic"]],
    [
      "Gemini models keep table order",
      [
        { id: "g", label: "G", provider: "gemini" },
        { id: "a", label: "A" },
      ],
      ["anthropic", "gemini"],
    ],
    ["no model information", null, ["anthropic", "openai", "gemini"]],
  ])("%s", (_name, models, ids) => expect(shownProviders(models).map((p) => p.id)).toEqual(ids));
});

describe("missingProvidersCaption", () => {
  const configured = { configured: true, source: "file" };
  const none = { configured: false, source: "none" };
  const env = { configured: false, source: "env" };
  it.each([
    [
      "two missing",
      { anthropic: configured, openai: none, gemini: none },
      "Add OpenAI or Google API keys in Account above to use the corresponding models.",
    ],
    [
      "only Google missing",
      { anthropic: configured, openai: configured, gemini: none },
      "Add Google API key in Account above to use the matching models.",
    ],
    ["a key from the environment is not missing", { anthropic: env, openai: configured, gemini: configured }, null],
    [
      "unknown statuses count as missing",
      {},
      "Add Anthropic or OpenAI or Google API keys in Account above to use the corresponding models.",
    ],
  ])("%s", (_name, statuses, caption) => expect(missingProvidersCaption(PROVIDERS, statuses)).toBe(caption));
});
