import { describe, expect, it } from "vitest";
import { breadcrumbLabel, breadcrumbTitle, shownScope } from "./pageContext";

describe("page-context breadcrumb", () => {
  const name = (n: number) => "p".repeat(n);
  it.each([
    ["a page name of 45 characters hides the scope", { spaceName: "Work", pageName: name(45) }, null],
    ["a page of 43 characters keeps a one-letter space", { spaceName: "W", pageName: name(43) }, "W"],
    [
      "a 20-character page and a 30-character project",
      { projectName: "Launch " + "x".repeat(23), pageName: name(20) },
      "Launch",
    ],
    ["both at 44 together", { projectName: "y".repeat(24), pageName: name(20) }, "y".repeat(24)],
    ["the project before the space", { spaceName: "Work", projectName: "Launch", pageName: "Plan" }, "Launch"],
    ["the space without a project", { spaceName: "Work", pageName: "Plan" }, "Work"],
    ["no space nor project", { pageName: "Plan" }, null],
  ])("%s", (_name, context, expected) => {
    expect(shownScope(context)).toBe(expected);
  });

  it.each([
    [
      { spaceName: "Work", projectName: "Launch", pageName: "Plan" },
      "Tavolen is viewing Work, Launch, Plan",
      "Launch › Plan",
    ],
    [{ pageName: "Plan" }, "Tavolen is viewing Plan", "Plan"],
    [{ spaceName: "Work", projectName: "", pageName: "Plan" }, "Tavolen is viewing Work, Plan", "Work › Plan"],
  ])("labels %j", (context, label, title) => {
    expect(breadcrumbLabel(context)).toBe(label);
    expect(breadcrumbTitle(context)).toBe(title);
  });
});
