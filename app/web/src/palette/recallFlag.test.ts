import { describe, expect, it } from "vitest";
import { parseRecallAnswers, readRecallAnswers } from "./recallFlag";

describe("recall answers flag", () => {
  it.each([
    ["true", false, true],
    [true, false, true],
    ["false", true, false],
    [false, true, false],
    [null, true, true],
    [null, false, false],
    ["yes", true, true],
    ["TRUE", false, false],
  ])("%j with one-chat %s → %s", (stored, oneChat, on) => expect(parseRecallAnswers(stored, oneChat)).toBe(on));

  it("a storage failure turns it off", () => {
    expect(
      readRecallAnswers(true, () => {
        throw new Error("denied");
      }),
    ).toBe(false);
  });
});
