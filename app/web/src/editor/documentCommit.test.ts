import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DocBlock } from "../markdown/docModel";
import type { CaretPlace } from "./caret";
import { COMMIT_DELAY_MS } from "./commitScheduler";
import { DocumentCommit, type CommitPage } from "./documentCommit";

const paragraph = (text: string): DocBlock => ({ type: "paragraph", text });

// A page whose blocks and caret the test sets, recording what a commit asks
// of it in order.
class FakePage implements CommitPage {
  blocks: DocBlock[] = [];
  caret: CaretPlace = { block: 0, offset: 0 };
  // Where the repairs put the caret, when they move it.
  repairedCaret: CaretPlace | null = null;
  readonly calls: string[] = [];
  readonly restored: CaretPlace[] = [];
  repairedFrom: CaretPlace | null = null;

  completeRender(): void {
    this.calls.push("completeRender");
  }
  adoptStrayText(): void {
    this.calls.push("adoptStrayText");
  }
  caretPlace(): CaretPlace {
    this.calls.push("caretPlace");
    return this.caret;
  }
  repair(caret: CaretPlace): CaretPlace | null {
    this.calls.push("repair");
    this.repairedFrom = caret;
    if (this.repairedCaret) this.caret = this.repairedCaret;
    return this.repairedCaret;
  }
  restoreCaret(place: CaretPlace): void {
    this.calls.push("restoreCaret");
    this.restored.push(place);
  }
  readBack(): DocBlock[] {
    this.calls.push("readBack");
    return this.blocks;
  }
}

let page: FakePage;
let reported: string[];
let commit: DocumentCommit;
beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("window", globalThis);
  page = new FakePage();
  reported = [];
  commit = new DocumentCommit(page, (text) => reported.push(text));
  commit.takeHostText("");
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// Types `text` as one change and commits it.
const type = (text: string, caret: CaretPlace = { block: 0, offset: text.length }) => {
  commit.beginChange();
  page.blocks = [paragraph(text)];
  page.caret = caret;
  commit.commit();
};

describe("a commit", () => {
  it("reads the page back as text and reports each new text once", () => {
    type("one");
    expect(commit.text).toBe("one");
    commit.commit();
    type("one");
    type("two");
    expect(reported).toEqual(["one", "two"]);
  });

  it("keeps the frontmatter, which the page does not show", () => {
    commit.takeHostText("---\ntitle: Notes\n---\n\nold");
    type("new");
    expect(reported).toEqual(["---\ntitle: Notes\n---\n\nnew"]);
  });

  it("asks the page in order: whole page, stray text, caret, repairs, read-back", () => {
    page.blocks = [paragraph("a")];
    commit.commit();
    expect(page.calls).toEqual(["completeRender", "adoptStrayText", "caretPlace", "repair", "readBack"]);
  });

  it("puts the caret back where the repairs moved it, before reading back", () => {
    page.caret = { block: 2, offset: 5 };
    page.repairedCaret = { block: 2, offset: 3 };
    page.blocks = [paragraph("x")];
    commit.commit();
    expect(page.repairedFrom).toEqual({ block: 2, offset: 5 });
    expect(page.restored).toEqual([{ block: 2, offset: 3 }]);
    expect(page.calls.slice(-2)).toEqual(["restoreCaret", "readBack"]);
  });
});

describe("undo steps", () => {
  it("undoes to the state before the change's first keystroke, caret included", () => {
    type("a", { block: 0, offset: 1 });
    commit.beginChange();
    page.caret = { block: 0, offset: 1 };
    commit.beginChange();
    page.blocks = [paragraph("abc")];
    page.caret = { block: 0, offset: 3 };
    commit.commit();
    expect(commit.undoDepth).toBe(2);
    expect(commit.undo()).toEqual({ text: "a", caret: { block: 0, offset: 1 } });
    expect(commit.text).toBe("a");
    expect(commit.redo()?.text).toBe("abc");
    expect(reported).toEqual(["a", "abc", "a", "abc"]);
  });

  it("records no undo step for a change that changed nothing, and forgets its snapshot", () => {
    type("a");
    page.caret = { block: 0, offset: 0 };
    commit.beginChange();
    commit.commit();
    expect(commit.undoDepth).toBe(1);
    // The next commit's undo step is the state before it, not the snapshot
    // of the change that changed nothing.
    page.caret = { block: 0, offset: 1 };
    page.blocks = [paragraph("ab")];
    commit.commit();
    expect(commit.undo()).toEqual({ text: "a", caret: { block: 0, offset: 1 } });
  });

  it("records the text before a commit when no change began, with the caret before repairs", () => {
    page.blocks = [paragraph("typed")];
    page.caret = { block: 0, offset: 4 };
    page.repairedCaret = { block: 0, offset: 2 };
    commit.commit();
    expect(commit.undo()).toEqual({ text: "", caret: { block: 0, offset: 4 } });
  });

  it("drops a change abandoned before its commit", () => {
    type("a");
    commit.beginChange();
    commit.abandonChange();
    page.caret = { block: 0, offset: 2 };
    page.blocks = [paragraph("ab")];
    commit.commit();
    expect(commit.undo()?.caret).toEqual({ block: 0, offset: 2 });
  });

  it("has nothing to undo or redo on an empty history", () => {
    expect(commit.undo()).toBeUndefined();
    expect(commit.redo()).toBeUndefined();
    expect(reported).toEqual([]);
  });
});

describe("when a commit runs", () => {
  it("commits a pause after scheduling, not during a composition", () => {
    page.blocks = [paragraph("か")];
    commit.scheduler.compositionStart();
    commit.scheduler.schedule();
    vi.advanceTimersByTime(10 * COMMIT_DELAY_MS);
    commit.commit();
    expect(reported).toEqual([]);
    expect(page.calls).not.toContain("readBack");
    commit.scheduler.compositionEnd();
    vi.advanceTimersByTime(COMMIT_DELAY_MS);
    expect(reported).toEqual(["か"]);
  });

  describe("flushed", () => {
    it.each([
      { name: "nothing pending", schedule: false, blocks: [paragraph("new")], flushed: undefined },
      { name: "pending, text unchanged", schedule: true, blocks: [paragraph("old")], flushed: undefined },
      { name: "pending, text changed", schedule: true, blocks: [paragraph("new")], flushed: "new" },
    ])("$name", ({ schedule, blocks, flushed }) => {
      commit.takeHostText("old");
      page.blocks = blocks;
      if (schedule) commit.scheduler.schedule();
      expect(commit.flush()).toBe(flushed);
      expect(commit.scheduler.isPending).toBe(false);
      expect(commit.text).toBe(flushed ?? "old");
    });

    it("runs before an undo, so the typing being gathered is the step undone", () => {
      type("a");
      commit.beginChange();
      page.blocks = [paragraph("ab")];
      commit.scheduler.schedule();
      expect(commit.undo()?.text).toBe("a");
      expect(reported).toEqual(["a", "ab", "a"]);
    });
  });
});

describe("a text from the host", () => {
  it("is taken the first time even when empty, and again only when it differs", () => {
    const fresh = new DocumentCommit(page, (text) => reported.push(text));
    expect(fresh.takeHostText("")).toBe(true);
    expect(fresh.takeHostText("")).toBe(false);
    expect(fresh.takeHostText("b")).toBe(true);
    expect(fresh.text).toBe("b");
    expect(reported).toEqual([]);
  });

  it("replaces a pending commit and the undo history", () => {
    type("a");
    commit.beginChange();
    page.blocks = [paragraph("ab")];
    commit.scheduler.schedule();
    commit.takeHostText("disk");
    vi.advanceTimersByTime(COMMIT_DELAY_MS);
    expect(commit.text).toBe("disk");
    expect(commit.undoDepth).toBe(0);
    expect(commit.undo()).toBeUndefined();
    // The change begun before it is gone too: the next commit's undo step
    // is the host's text.
    page.blocks = [paragraph("edited")];
    commit.commit();
    expect(commit.undo()?.text).toBe("disk");
  });
});
