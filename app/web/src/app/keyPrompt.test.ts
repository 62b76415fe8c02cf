import { describe, expect, it } from "vitest";
import { keyPromptNeeded } from "./keyPrompt";

describe("keyPromptNeeded", () => {
  it.each([
    [{ providers: { anthropic: { configured: true, source: "file" } }, configured: false }, false],
    [{ providers: { anthropic: { configured: false, source: "none" } }, configured: true }, true],
    [{ providers: {}, configured: true }, false],
    [{ configured: false }, true],
    [{}, true],
    [null, true],
  ])("%j → %s", (status, asks) => expect(keyPromptNeeded(status as never)).toBe(asks));
});
