import { describe, expect, it } from "vitest";
import { UndoHistory, type EditorSnapshot } from "./undoHistory";

const at = (text: string, offset = 0): EditorSnapshot => ({ text, caret: { block: 0, offset } });

// Commits `texts` one after another from "", each as one change.
function typed(history: UndoHistory, texts: string[]): string {
  let current = "";
  for (const text of texts) {
    const before = current;
    history.begin(() => at(before));
    history.record(history.takePending(at(before)));
    current = text;
  }
  return current;
}

describe("undo history", () => {
  it("undoes and redoes changes in order", () => {
    const history = new UndoHistory();
    let current = typed(history, ["a", "ab", "abc"]);
    const undo = () => (current = history.undo(() => at(current))?.text ?? current);
    const redo = () => (current = history.redo(() => at(current))?.text ?? current);
    expect([undo(), undo(), redo(), redo(), redo()]).toEqual(["ab", "a", "ab", "abc", "abc"]);
    expect([undo(), undo(), undo(), undo()]).toEqual(["ab", "a", "", ""]);
  });

  it("keeps the snapshot of a change's first keystroke", () => {
    const history = new UndoHistory();
    history.begin(() => at("", 0));
    history.begin(() => at("a", 1));
    history.begin(() => at("ab", 2));
    expect(history.takePending(at("abc", 3))).toEqual(at("", 0));
    expect(history.takePending(at("abc", 3))).toEqual(at("abc", 3));
  });

  it("drops the redo steps on a new change and the oldest steps past the limit", () => {
    const history = new UndoHistory(2);
    const current = typed(history, ["a", "ab", "abc"]);
    expect(history.depth).toBe(2);
    history.undo(() => at(current));
    history.record(at("ab"));
    expect(history.redo(() => at("x"))).toBeUndefined();
    expect([history.undo(() => at("x"))?.text, history.undo(() => at("x"))?.text]).toEqual(["ab", "a"]);
    expect(history.undo(() => at("x"))).toBeUndefined();
  });

  it("forgets everything on clear", () => {
    const history = new UndoHistory();
    typed(history, ["a", "ab"]);
    history.begin(() => at("ab"));
    history.clear();
    expect(history.depth).toBe(0);
    expect(history.undo(() => at("ab"))).toBeUndefined();
    expect(history.takePending(at("z"))).toEqual(at("z"));
  });
});
