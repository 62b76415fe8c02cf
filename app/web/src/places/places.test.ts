import { describe, expect, it } from "vitest";
import { greetingAt, greetingLine } from "../home/greeting";
import {
  archiveFailedText,
  isNotFoundError,
  partialKeepText,
  projectRelativePath,
  promoteSummary,
} from "./projectTexts";
import { avatarColours, avatarInitial } from "./spaceAvatar";
import { orderSpaces, parseSpaceOrder, reorderedSlugs } from "./spaceOrder";
import { usesSpacesSidebar } from "./sidebarFlag";

const spaces = ["a", "b", "c"].map((slug) => ({ slug }));

describe("space order", () => {
  it.each([
    ['["b","zz"]', ["b", "a", "c"]],
    ['["c","a","b"]', ["c", "a", "b"]],
    ["[]", ["a", "b", "c"]],
    ['{"b":1}', ["a", "b", "c"]],
    ["not json", ["a", "b", "c"]],
    ['[3,"",null,"c"]', ["c", "a", "b"]],
    [null, ["a", "b", "c"]],
  ])("stored %s shows %j", (stored, slugs) => {
    expect(orderSpaces(spaces, parseSpaceOrder(stored)).map((s) => s.slug)).toEqual(slugs);
  });

  it.each<[string, string, "before" | "after", string[] | null]>([
    ["c", "b", "before", ["c", "b", "a"]],
    ["b", "c", "after", ["a", "c", "b"]],
    ["b", "a", "after", ["a", "b", "c"]],
    ["a", "a", "before", null],
    ["a", "zz", "before", null],
    ["zz", "a", "after", null],
  ])("dragging %s %3$s %2$s", (dragged, target, placement, result) => {
    expect(reorderedSlugs(["b", "a", "c"], dragged, target, placement)).toEqual(result);
  });
});

describe("promote and archive texts", () => {
  it.each([
    [{ moved: [], skipped: [] }, "Nothing to promote."],
    [{ moved: ["a.md"], skipped: [] }, "Moved 1 item to Library."],
    [{ moved: ["a", "b"], skipped: [] }, "Moved 2 items to Library."],
    [
      {
        moved: ["a"],
        skipped: [
          { path: "b", reason: "exists" },
          { path: "c", reason: "exists" },
        ],
      },
      "Moved 1 item to Library, 2 items skipped.",
    ],
    [{ moved: [], skipped: [{ path: "b.md", reason: "exists" }] }, "skipped b.md (exists)."],
  ])("promoteSummary %j", (result, text) => expect(promoteSummary(result)).toBe(text));

  it.each<[string[], { moved: string[]; skipped: { path: string; reason: string }[] }, string | null]>([
    [
      ["a.md", "b.md"],
      { moved: ["b.md"], skipped: [{ path: "a.md", reason: "exists" }] },
      "Kept 1 of 2 — a.md (exists) couldn't move; project still active.",
    ],
    [
      ["a.md", "b.md"],
      { moved: [], skipped: [] },
      "Kept 0 of 2 — a.md (not moved), b.md (not moved) couldn't move; project still active.",
    ],
    [["a.md"], { moved: ["a.md"], skipped: [] }, null],
  ])("keeping %j", (kept, result, text) => expect(partialKeepText(kept, result)).toBe(text));

  it("names the project when archiving fails", () => {
    expect(archiveFailedText("Launch", "busy")).toBe('couldn\'t archive "Launch" — retry: busy');
  });

  it.each([
    ["/v/s/projects/p/notes/a.md", "notes/a.md"],
    ["/v/s/projects/p//a.md", "a.md"],
    ["/v/s/projects/p", null],
    ["/v/s/projects/pq/a.md", null],
    ["/v/s/library/a.md", null],
  ])("promoting %s sends %j", (path, relative) => {
    expect(projectRelativePath("/v/s/projects/p", path)).toBe(relative);
  });

  it.each([
    ["io error: No such file or directory", true],
    ["not found", true],
    ["rpc error -32601: Method not found: fs/stat", false],
    ["permission denied", false],
  ])("stat error %s means the name is free: %s", (text, free) => expect(isNotFoundError(text)).toBe(free));
});

describe("avatars", () => {
  it("takes the colours by list position, modulo four", () => {
    expect(avatarColours(0)).toEqual({ tint: "#f5dfd2", ink: "#b86135" });
    expect(avatarColours(5)).toEqual({ tint: "#dfead7", ink: "#5f7f55" });
  });
  it.each([
    [{ icon: " 🌿 ", name: "Garden" }, "🌿"],
    [{ icon: "", name: "  garden" }, "G"],
    [{ icon: null, name: "" }, "S"],
  ])("%j shows %s", (space, initial) => expect(avatarInitial(space)).toBe(initial));
});

describe("the sidebar flag", () => {
  it.each([
    ["false", false],
    ["0", true],
    [null, true],
    ["true", true],
  ])("stored %j uses the spaces sidebar: %s", (stored, spacesSidebar) => {
    expect(usesSpacesSidebar(() => stored)).toBe(spacesSidebar);
  });
  it("falls back to the vault sidebar when storage fails", () => {
    expect(
      usesSpacesSidebar(() => {
        throw new Error("denied");
      }),
    ).toBe(false);
  });
});

describe("the greeting", () => {
  it.each([
    [0, "Good morning"],
    [11, "Good morning"],
    [12, "Good afternoon"],
    [17, "Good afternoon"],
    [18, "Good evening"],
    [23, "Good evening"],
  ])("at %i:00 says %s", (hour, text) => expect(greetingAt(hour)).toBe(text));
  it("greets there without a name", () => {
    expect(greetingLine(11, "  ")).toBe("Good morning, there");
    expect(greetingLine(12, "Ada")).toBe("Good afternoon, Ada");
  });
});
