import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { holdWebviewSuspend, webviewSuspendHolders } from "./webviewSuspend";

describe("the webview suspend counter", () => {
  const seen: string[] = [];
  beforeEach(() => {
    seen.length = 0;
    const target = new EventTarget();
    for (const name of ["tavolen:webview-suspend", "tavolen:webview-resume"])
      target.addEventListener(name, () => seen.push(name.slice("tavolen:webview-".length)));
    (globalThis as { window?: unknown }).window = target;
  });
  afterEach(() => delete (globalThis as { window?: unknown }).window);

  it("suspends with the first holder and resumes when the last lets go, each release counting once", () => {
    const first = holdWebviewSuspend();
    const second = holdWebviewSuspend();
    expect(seen).toEqual(["suspend"]);
    first();
    first();
    expect(webviewSuspendHolders()).toBe(1);
    expect(seen).toEqual(["suspend"]);
    second();
    expect(seen).toEqual(["suspend", "resume"]);
    second();
    expect(webviewSuspendHolders()).toBe(0);
    holdWebviewSuspend()();
    expect(seen).toEqual(["suspend", "resume", "suspend", "resume"]);
  });
});
