import { describe, expect, it } from "vitest";
import { keepPinning, sticksAfterScroll, userScrolledUp } from "./bottomPin";

const base = { frames: 1, stable: 0, lastHeight: 1000, pinnedTop: 600, height: 1000, scrollTop: 600 };

describe("bottom pinning", () => {
  it.each([
    ["still at the pinned place", {}, true],
    ["a scroll up of exactly 4 px is noise", { scrollTop: 596 }, true],
    ["a scroll up of 5 px is the user's", { scrollTop: 595 }, false],
    ["the user scrolled up while content grew", { height: 1200, scrollTop: 300 }, false],
    ["content shrank and moved the position", { height: 700, scrollTop: 300 }, true],
    ["height held for two frames", { stable: 2 }, false],
    ["twenty frames pinned", { frames: 20 }, false],
    ["nineteen frames, height still moving", { frames: 19, stable: 1 }, true],
  ])("%s", (_name, change, expected) => {
    expect(keepPinning({ ...base, ...change })).toBe(expected);
  });

  it("only a move up counts as the user's", () => {
    expect(userScrolledUp({ ...base, scrollTop: 700 })).toBe(false);
    expect(userScrolledUp({ ...base, scrollTop: 100 })).toBe(true);
  });
});

describe("sticking after a scroll", () => {
  // A 2,000 px list in a 400 px view: its bottom is at scrollTop 1,600.
  const view = { scrollHeight: 2000, clientHeight: 400 };
  it.each([
    ["near the bottom sticks", { wasSticking: false, previousTop: 0, scrollTop: 1530 }, true],
    [
      "a smooth scroll down behind a growing reply keeps sticking",
      { wasSticking: true, previousTop: 900, scrollTop: 1000 },
      true,
    ],
    [
      "a sticking list that did not move keeps sticking",
      { wasSticking: true, previousTop: 1000, scrollTop: 1000 },
      true,
    ],
    ["a move up far from the bottom ends sticking", { wasSticking: true, previousTop: 1000, scrollTop: 990 }, false],
    [
      "a move down far from the bottom does not start sticking",
      { wasSticking: false, previousTop: 900, scrollTop: 1000 },
      false,
    ],
    [
      "a move up that stays near the bottom keeps sticking",
      { wasSticking: true, previousTop: 1600, scrollTop: 1560 },
      true,
    ],
  ])("%s", (_name, state, expected) => {
    expect(sticksAfterScroll({ ...view, ...state })).toBe(expected);
  });
});
