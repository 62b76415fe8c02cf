import { describe, expect, it } from "vitest";
import { embedSandbox } from "./embedSandbox";

const page = "http://127.0.0.1:5173/index.html";

describe("the sandbox of an embed frame", () => {
  it.each([
    ["https://docs.google.com/spreadsheets/d/x", "allow-scripts allow-same-origin"],
    ["http://example.com/", "allow-scripts allow-same-origin"],
    ["http://127.0.0.1:9999/", "allow-scripts allow-same-origin"],
    ["http://127.0.0.1:5173/other.html", "allow-scripts"],
    ["other.html", "allow-scripts"],
    ["", "allow-scripts"],
    ["blob:http://127.0.0.1:5173/1234", "allow-scripts"],
    ["data:text/html,<p>x</p>", "allow-scripts"],
    ["javascript:alert(1)", "allow-scripts"],
    ["file:///etc/passwd", "allow-scripts"],
    ["http://[bad", "allow-scripts"],
  ])("%s gets %o", (url, flags) => {
    expect(embedSandbox(url, page)).toBe(flags);
  });

  it("reads the page's own origin under the shell's scheme", () => {
    expect(embedSandbox("tavolen://localhost/x", "tavolen://localhost/index.html")).toBe("allow-scripts");
    expect(embedSandbox("https://example.com", "tavolen://localhost/index.html")).toBe(
      "allow-scripts allow-same-origin",
    );
  });
});
