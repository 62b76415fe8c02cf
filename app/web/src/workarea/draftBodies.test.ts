import { describe, expect, it } from "vitest";
import { DraftBodies } from "./draftBodies";

describe("draft bodies", () => {
  it("flushes the editor before reading a body", () => {
    const drafts = new DraftBodies();
    const slot = drafts.flushSlot("d1");
    drafts.setBody("d1", "typed earlier");
    slot.current = () => {
      drafts.setBody("d1", "typed up to the keystroke");
      return undefined;
    };
    expect(drafts.flushedBody("d1")).toBe("typed up to the keystroke");
  });

  it("keeps one flush slot per draft until the draft is forgotten", () => {
    const drafts = new DraftBodies();
    const slot = drafts.flushSlot("d1");
    expect(drafts.flushSlot("d1")).toBe(slot);
    expect(drafts.flushSlot("d2")).not.toBe(slot);
    drafts.setBody("d1", "text");
    drafts.forget("d1");
    expect(drafts.flushedBody("d1")).toBeUndefined();
    expect(drafts.flushSlot("d1")).not.toBe(slot);
  });
});
