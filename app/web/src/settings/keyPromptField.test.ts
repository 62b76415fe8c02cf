import { describe, expect, it } from "vitest";
import { EMPTY_KEY_FIELD, keyPromptField, type KeyPromptEvent } from "./keyPromptField";

const run = (events: KeyPromptEvent[]) => events.reduce(keyPromptField, EMPTY_KEY_FIELD);
const typed: KeyPromptEvent = { type: "typed", key: "sk-ant-secret" };

describe("keyPromptField", () => {
  it.each<[string, KeyPromptEvent[]]>([
    ["skipped or dismissed after typing", [typed, { type: "closed" }]],
    [
      "closed after a failed save",
      [typed, { type: "saving" }, { type: "failed", status: "Couldn't save: x" }, { type: "closed" }],
    ],
    ["closed while a save runs", [typed, { type: "saving" }, { type: "closed" }]],
  ])("keeps no key once %s", (_, events) => expect(run(events)).toEqual(EMPTY_KEY_FIELD));

  it("keeps the key and shows why after a failed save", () => {
    expect(run([typed, { type: "saving" }, { type: "failed", status: "Couldn't save: busy" }])).toEqual({
      key: "sk-ant-secret",
      saving: false,
      status: "Couldn't save: busy",
    });
  });

  it("clears the last failure when saving again", () => {
    const state = run([typed, { type: "failed", status: "Couldn't save: x" }, { type: "saving" }]);
    expect(state).toEqual({ key: "sk-ant-secret", saving: true, status: "" });
  });
});
