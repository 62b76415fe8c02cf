import { describe, expect, it } from "vitest";
import { holdWebviewSuspend, WEBVIEW_RESUME, WEBVIEW_SUSPEND, webviewSuspendHolders } from "./webviewSuspend";

describe("webview suspend counter", () => {
  it("suspends on the first hold, resumes on the last release, never below zero", () => {
    const target = new EventTarget();
    const seen: string[] = [];
    for (const name of [WEBVIEW_SUSPEND, WEBVIEW_RESUME]) target.addEventListener(name, () => seen.push(name));
    const a = holdWebviewSuspend(target);
    const b = holdWebviewSuspend(target);
    expect(seen).toEqual([WEBVIEW_SUSPEND]);
    a();
    a();
    expect(seen).toEqual([WEBVIEW_SUSPEND]);
    expect(webviewSuspendHolders()).toBe(1);
    b();
    expect(seen).toEqual([WEBVIEW_SUSPEND, WEBVIEW_RESUME]);
    b();
    expect(webviewSuspendHolders()).toBe(0);
    const c = holdWebviewSuspend(target);
    expect(seen).toEqual([WEBVIEW_SUSPEND, WEBVIEW_RESUME, WEBVIEW_SUSPEND]);
    c();
  });
});
