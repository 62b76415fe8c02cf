import { describe, expect, it } from "vitest";
import { spaceSwitchErrorText } from "../places/spaceSwitchError";

describe("spaceSwitchErrorText", () => {
  it.each([
    [new Error("Space is ARCHIVED"), "That space is archived — restore it before switching in."],
    ["space root is missing", "That space's folder is missing on disk."],
    ["folder missing from the disk", "That space's folder is missing on disk."],
    ["no such space: x", "That space no longer exists."],
    [new Error("Not Found"), "That space no longer exists."],
    ["  boom  ", "Couldn't switch spaces: boom"],
    ["", "Couldn't switch spaces — please try again."],
    [undefined, "Couldn't switch spaces — please try again."],
  ])("%j", (error, text) => expect(spaceSwitchErrorText(error)).toBe(text));
});
