import { describe, expect, it } from "vitest";
import { NO_GOAL_EDIT, goalListReducer, type GoalListAction } from "./goalListReducer";

const run = (...actions: GoalListAction[]) => actions.reduce(goalListReducer, NO_GOAL_EDIT);

describe("goal list state", () => {
  it.each<[string, GoalListAction[], number[]]>([
    [
      "toggling opens and closes a goal's details",
      [
        { type: "toggle", index: 1 },
        { type: "toggle", index: 3 },
        { type: "toggle", index: 1 },
      ],
      [3],
    ],
    [
      "removing a goal before open ones moves their marks up",
      [
        { type: "toggle", index: 0 },
        { type: "toggle", index: 2 },
        { type: "toggle", index: 4 },
        { type: "removed", index: 1 },
      ],
      [0, 1, 3],
    ],
    [
      "removing an open goal drops its mark",
      [
        { type: "toggle", index: 2 },
        { type: "toggle", index: 3 },
        { type: "removed", index: 2 },
      ],
      [2],
    ],
  ])("%s", (_name, actions, expanded) => {
    expect([...run(...actions).expanded].sort()).toEqual(expanded);
  });

  it("keeps the typed text of the goal being edited until the edit ends", () => {
    const editing = run({ type: "edit", index: 2, text: "Draft" }, { type: "edit", index: 2, text: "Draft the plan" });
    expect(editing.editing).toEqual({ index: 2, text: "Draft the plan" });
    const ended = goalListReducer(editing, { type: "endEdit" });
    expect(ended.editing).toBeNull();
    expect(goalListReducer(ended, { type: "endEdit" })).toBe(ended);
  });
});
