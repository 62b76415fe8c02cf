import { describe, expect, it } from "vitest";
import { groupModelsByProvider, providerLabel } from "./modelGrouping";

const m = (id: string, provider?: string) => ({ id, label: id.toUpperCase(), provider });

describe("groupModelsByProvider", () => {
  it.each([
    ["no provider fields form one Anthropic group", [m("a"), m("b")], [["anthropic", ["a", "b"]]]],
    [
      "groups in order of first occurrence, models in list order",
      [m("g1", "gemini"), m("a1", "anthropic"), m("g2", "gemini"), m("o1", "openai"), m("a2")],
      [
        ["gemini", ["g1", "g2"]],
        ["anthropic", ["a1", "a2"]],
        ["openai", ["o1"]],
      ],
    ],
    ["an empty list has no groups", [], []],
  ])("%s", (_name, models, groups) =>
    expect(groupModelsByProvider(models).map((g) => [g.provider, g.models.map((x) => x.id)])).toEqual(groups),
  );
});

describe("providerLabel", () => {
  it.each([
    ["anthropic", "Anthropic"],
    ["openai", "OpenAI"],
    ["gemini", "Google"],
    ["mistral", "mistral"],
  ])("%s → %s", (id, label) => expect(providerLabel(id)).toBe(label));
});
