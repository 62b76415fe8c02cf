import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  addressTarget,
  isUserGroup,
  panelActiveTab,
  pageState,
  readBrowserTabs,
  rectKey,
  shownAddress,
  userGroupTabs,
} from "./browserRules";
import { PanePlacement, type SyncMessage } from "./panePlacement";

describe("addressTarget", () => {
  it.each([
    ["intranet/page", "https://intranet/page"],
    ["  example.com  ", "https://example.com"],
    ["file:///tmp/a.html", "file:///tmp/a.html"],
    ["HTTP://Example.com", "HTTP://Example.com"],
    ["two words", "https://two words"],
    ["mailto:a@b.c", "https://mailto:a@b.c"],
    ["", null],
    ["   ", null],
  ])("%j goes to %j", (text, target) => {
    expect(addressTarget(text)).toBe(target);
  });

  it("shows about:blank as an empty field", () => {
    expect(shownAddress("about:blank")).toBe("");
    expect(shownAddress(undefined)).toBe("");
    expect(shownAddress("https://a.example/")).toBe("https://a.example/");
  });
});

describe("browser groups", () => {
  it.each([
    [undefined, true],
    ["actor:user/browser", true],
    ["agent:root/browser", true],
    ["agent:root:T1/browser", true],
    ["agent:abc-1234abcd/browser", false],
    ["agent:rootish/browser", false],
  ])("%s is the user's: %s", (group, mine) => {
    expect(isUserGroup(group)).toBe(mine);
  });

  const tabs = [
    { id: 1, url: "https://agent.example", title: "A" },
    { id: 2, url: "https://mine.example", title: "M" },
    { id: 3, url: "about:blank", title: "" },
  ];
  const groups = new Map([
    ["browser.tab/1", "agent:abc/browser"],
    ["browser.tab/3", "agent:root:T1/browser"],
  ]);

  it("keeps the user's tabs and picks the panel's tab", () => {
    expect(userGroupTabs(tabs, groups).map((t) => t.id)).toEqual([2, 3]);
    expect(panelActiveTab({ tabs, active: 3 }, groups)?.id).toBe(3);
    // The global active tab is an agent's: the user's first tab instead.
    expect(panelActiveTab({ tabs, active: 1 }, groups)?.id).toBe(2);
    expect(panelActiveTab({ tabs: [tabs[0]], active: 1 }, groups)).toBeNull();
  });

  it("reads tab records and leaves malformed ones out", () => {
    expect(
      readBrowserTabs({
        tabs: [{ id: 1, url: "u", title: "t" }, { id: "2" }, null],
        active: 1,
        activeByGroup: { g: 1, h: "x" },
      }),
    ).toEqual({ tabs: [{ id: 1, url: "u", title: "t" }], active: 1, activeByGroup: { g: 1 } });
    expect(readBrowserTabs({ kind: "tabs" })).toBeNull();
  });

  it("reads a tab's loading and its load's failure, only while they hold", () => {
    const read = readBrowserTabs({
      tabs: [
        { id: 1, url: "u", title: "", loading: true },
        { id: 2, url: "v", title: "", error: "code=net::ERR_CONNECTION_REFUSED" },
        { id: 3, url: "w", title: "", loading: false, error: "" },
        { id: 4, url: "x", title: "", loading: "yes", error: 5 },
      ],
      active: 1,
    });
    expect(read?.tabs).toEqual([
      { id: 1, url: "u", title: "", loading: true },
      { id: 2, url: "v", title: "", error: "code=net::ERR_CONNECTION_REFUSED" },
      { id: 3, url: "w", title: "" },
      { id: 4, url: "x", title: "" },
    ]);
  });
});

describe("pageState", () => {
  it.each([
    [null, "starting"],
    [{ id: 1, url: "u", title: "" }, "page"],
    [{ id: 1, url: "u", title: "", loading: true as const }, "loading"],
    [{ id: 1, url: "u", title: "", error: "code=net::ERR_NAME_NOT_RESOLVED" }, "failed"],
    // A failed load whose error page is still settling shows the failure.
    [{ id: 1, url: "u", title: "", loading: true as const, error: "code=net::ERR_FAILED" }, "failed"],
  ])("%j is %s", (tab, state) => {
    expect(pageState(tab)).toBe(state);
  });
});

describe("rectKey", () => {
  it.each([
    [null, "0"],
    [{ left: 10.4, top: 20.6, width: 300, height: 199.5 }, "1,10,21,300,200"],
  ])("%j is %s", (rect, key) => {
    expect(rectKey(rect)).toBe(key);
  });
});

describe("PanePlacement", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function placed() {
    const sent: SyncMessage[] = [];
    let visible = true;
    let rect = { left: 0, top: 40, width: 800, height: 600 };
    const p = new PanePlacement({ visible: () => visible, measure: () => rect, send: (m) => sent.push(m) });
    return {
      p,
      sent,
      setVisible: (v: boolean) => (visible = v),
      setRect: (r: typeof rect) => (rect = r),
    };
  }

  it("shows 120 ms after the last check and sends one message per change", () => {
    const { p, sent } = placed();
    p.check();
    vi.advanceTimersByTime(100);
    p.check();
    vi.advanceTimersByTime(100);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(20);
    expect(sent).toEqual([{ x: 0, y: 40, width: 800, height: 600, visible: true }]);
    p.check();
    vi.advanceTimersByTime(500);
    expect(sent).toHaveLength(1);
  });

  it("the periodic check does not put off a waiting show", () => {
    const { p, sent } = placed();
    p.check();
    vi.advanceTimersByTime(100);
    p.tick();
    vi.advanceTimersByTime(20);
    expect(sent).toHaveLength(1);
  });

  it("hides after 60 ms, but not for a flicker", () => {
    const { p, sent, setVisible } = placed();
    p.check();
    vi.advanceTimersByTime(120);
    setVisible(false);
    p.check();
    vi.advanceTimersByTime(30);
    setVisible(true);
    vi.advanceTimersByTime(30);
    expect(sent).toHaveLength(1);
    setVisible(false);
    p.check();
    vi.advanceTimersByTime(60);
    expect(sent.at(-1)).toEqual({ x: 0, y: 0, width: 0, height: 0, visible: false });
  });

  it("sends the rectangle once, 300 ms after the last window resize", () => {
    const { p, sent, setRect } = placed();
    p.check();
    vi.advanceTimersByTime(120);
    setRect({ left: 0, top: 40, width: 900, height: 600 });
    p.windowResized();
    vi.advanceTimersByTime(200);
    p.check();
    p.windowResized();
    vi.advanceTimersByTime(299);
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(1 + 120);
    expect(sent).toHaveLength(2);
    expect(sent[1].width).toBe(900);
  });

  it("always hides when it goes away, and a resume sends the same rectangle again", () => {
    const { p, sent } = placed();
    p.check();
    vi.advanceTimersByTime(120);
    p.resume();
    vi.advanceTimersByTime(120);
    expect(sent).toHaveLength(2);
    p.reframe();
    expect(sent).toHaveLength(2);
    p.dispose();
    expect(sent.at(-1)!.visible).toBe(false);
  });
});
