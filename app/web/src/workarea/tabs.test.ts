import { describe, expect, it } from "vitest";
import {
  activeKeyOf,
  editorFace,
  mergeTabOrder,
  reorderTabs,
  stripKeys,
  surfaceOf,
  kindOf,
  tabFace,
  visibleBrowserTabs,
  type OpenTabs,
} from "./tabKeys";
import { groupBySpace, tabSpaces } from "./spaceBadge";

const open = (over: Partial<OpenTabs> = {}): OpenTabs => ({
  editors: [],
  draftFiles: [],
  trackers: [],
  browserOpen: false,
  terminals: [],
  ...over,
});

describe("tab list", () => {
  it("orders editors, drafts, trackers, the browser and terminals, whatever order they came in", () => {
    const keys = stripKeys(
      open({
        terminals: [{ id: 2, name: "sunny-fox", cwd: null }],
        browserOpen: true,
        trackers: [{ slug: "launch", name: "Launch", path: "/v/projects/launch" }],
        draftFiles: [{ id: "new-1", dir: "/v" }],
        editors: ["/v/a.md", "/v/b.csv"],
      }),
      [],
    );
    expect(keys).toEqual([
      "editor:/v/a.md",
      "editor:/v/b.csv",
      "draft-file:new-1",
      "tracker:launch",
      "browser",
      "terminal:2",
    ]);
  });

  it("draws one chip per browser tab, all on the browser surface", () => {
    const keys = stripKeys(open({ browserOpen: true }), [
      { id: "b1", url: "", title: "" },
      { id: "b2", url: "", title: "" },
    ]);
    expect(keys).toEqual(["browser:b1", "browser:b2"]);
    expect(keys.map(surfaceOf)).toEqual(["browser", "browser"]);
    expect(["editor:/a", "draft-file:new-1", "tracker:x", "terminal:1", "browser", "browser:b1"].map(kindOf)).toEqual([
      "editor",
      "editor",
      "tracker",
      "terminal",
      "browser",
      "browser",
    ]);
  });

  it.each([
    [["a", "b"], "b", "b"],
    [["a", "b"], "c", "a"],
    [["a", "b"], null, "a"],
    [[], "a", null],
  ])("active key among %j asked %s is %s", (keys, active, expected) => {
    expect(activeKeyOf(keys, active)).toBe(expected);
  });

  it.each([
    ["appends new keys and drops gone ones", ["c", "a", "b"], ["a", "b", "d"], ["a", "b", "d"]],
    ["keeps the user's order", ["b", "a"], ["a", "b"], ["b", "a"]],
  ])("tab order %s", (_name, order, keys, expected) => {
    expect(mergeTabOrder(order, keys)).toEqual(expected);
  });

  it.each([
    ["dragged from the left lands after the target", "a", "c", ["b", "c", "a", "d"]],
    ["dragged from the right lands before the target", "d", "b", ["a", "d", "b", "c"]],
    ["onto itself changes nothing", "b", "b", ["a", "b", "c", "d"]],
  ])("reordering: %s", (_name, dragged, target, expected) => {
    expect(reorderTabs(["a", "b", "c", "d"], dragged, target)).toEqual(expected);
  });
});

describe("tab labels and icons", () => {
  const remembered = new Map([["/v/notes/today.md", { project: "Launch", task: "Ship it" }]]);
  it.each([
    ["/v/notes/plain.md", "plain.md", "document"],
    ["/v/data/q1.CSV", "q1.CSV", "table"],
    ["/v/src/app.tsx", "app.tsx", "code"],
    ["/v/cfg.json", "cfg.json", "code"],
    ["/v/notes/a⁄b.md", "a/b.md", "document"],
    ["/v/spaces/w/projects/launch_plan--v2/Overview.md", "Launch Plan V2 › Overview", "document"],
    ["/v/spaces/w/projects/my%20launch/overview.md", "My Launch › Overview", "document"],
    ["/v/projects/launch/.tavolen/tasks/fix-the_door.md", "Launch › Fix The Door", "tracker"],
    ["/v/notes/today.md", "Launch › Ship it", "tracker"],
  ])("%s shows %s with a %s icon", (path, label, icon) => {
    expect(editorFace(path, remembered)).toEqual({ label, icon });
  });

  const sources = {
    trackers: [{ slug: "launch", name: "Launch", path: "/v/projects/launch" }],
    terminals: [{ id: 3, name: "brave-otter", cwd: null }],
    browserTabs: [
      { id: "b1", url: "https://a.test", title: "  Docs  " },
      { id: "b2", url: "about:blank", title: " " },
    ],
  };
  it.each([
    ["tracker:launch", "Launch › Todo", "tracker"],
    ["terminal:3", "brave-otter", "terminal"],
    ["browser:b1", "Docs", "browser"],
    ["browser:b2", "New tab", "browser"],
    ["browser", "Browser", "browser"],
  ])("%s shows %s", (key, label, icon) => {
    expect(tabFace(key, sources)).toEqual({ label, icon });
  });

  it("shows the user's and the conversation's browser tabs, not a helper's", () => {
    const tabs = visibleBrowserTabs([
      { id: "1", url: "u1", title: "mine" },
      { id: "2", url: "u2", title: "user", group: "actor:user/g1" },
      { id: "3", url: "u3", title: "root", group: "agent:root/g" },
      { id: "4", url: "u4", title: "thread root", group: "agent:root:T1/g" },
      { id: "5", url: "u5", title: "helper", group: "agent:helper-7/g" },
      { url: "no id" },
    ]);
    expect(tabs.map((t) => t.title)).toEqual(["mine", "user", "root", "thread root"]);
  });
});

describe("space badges", () => {
  const spaces = [
    { slug: "work", name: "Work", path: "/v/spaces/work", icon: null },
    { slug: "garden", name: "garden", path: "/v/spaces/garden", icon: " 🌱 " },
    { slug: "wo", name: "Wo", path: "/v/spaces/wo" },
  ];
  const trackers = [{ slug: "launch", name: "Launch", path: "/v/spaces/garden/projects/launch" }];

  it("gives editors and trackers their own space, by folder and not by name prefix", () => {
    const keys = ["editor:/v/spaces/work/a.md", "editor:/v/spaces/wonder.md", "tracker:launch", "editor:/v/spaces/wo"];
    const badges = tabSpaces(keys, spaces, "work", trackers);
    expect(badges.get(keys[0])).toMatchObject({ slug: "work", initial: "W", active: true, tint: "#f5dfd2" });
    expect(badges.has(keys[1])).toBe(false);
    expect(badges.get(keys[2])).toMatchObject({ slug: "garden", initial: "🌱", active: false, ink: "#5f7f55" });
    expect(badges.get(keys[3])).toMatchObject({ slug: "wo", initial: "W" });
  });

  it.each([
    ["an open file of the active space", ["editor:/v/spaces/work/a.md", "terminal:1", "browser"], "work"],
    ["only files of another space", ["editor:/v/spaces/garden/a.md", "terminal:1", "browser"], undefined],
  ])("terminals and the browser take the active space's badge with %s", (_name, keys, expected) => {
    const badges = tabSpaces(keys, spaces, "work", trackers);
    expect(badges.get("terminal:1")?.slug).toBe(expected);
    expect(badges.get("browser")?.slug).toBe(expected);
  });

  it("groups by space in order of first appearance, the rest in a group of its own", () => {
    const keys = [
      "editor:/v/spaces/garden/a.md",
      "editor:/x.md",
      "editor:/v/spaces/work/b.md",
      "editor:/v/spaces/garden/c.md",
    ];
    const groups = groupBySpace(keys, tabSpaces(keys, spaces, null, []));
    expect(groups.map((g) => [g.badge?.slug ?? null, g.keys.length])).toEqual([
      ["garden", 2],
      [null, 1],
      ["work", 1],
    ]);
    expect(groupBySpace(["editor:/x.md"], new Map())).toEqual([{ badge: null, keys: ["editor:/x.md"] }]);
  });
});
