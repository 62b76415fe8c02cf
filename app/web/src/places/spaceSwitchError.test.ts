import { describe, expect, it } from "vitest";
import { spaceSwitchErrorText } from "./spaceSwitchError";

describe("spaceSwitchErrorText", () => {
  it.each([
    [
      new Error("rpc error -32603: space `old` is Archived"),
      "That space is archived — restore it before switching in.",
    ],
    ["space root is missing", "That space's folder is missing on disk."],
    ["Folder MISSING on disk", "That space's folder is missing on disk."],
    ["the folder is missing from the disk", "That space's folder is missing on disk."],
    ["space not found: x", "That space no longer exists."],
    ["No such space", "That space no longer exists."],
    ["unknown space `x`", "That space no longer exists."],
    ["the space does not exist", "That space no longer exists."],
    ["  transport: broken pipe  ", "Couldn't switch spaces: transport: broken pipe"],
    ["   ", "Couldn't switch spaces — please try again."],
    [new Error(""), "Couldn't switch spaces — please try again."],
    [null, "Couldn't switch spaces — please try again."],
  ])("%s", (error, text) => {
    expect(spaceSwitchErrorText(error)).toBe(text);
  });
});
