import { describe, expect, it } from "vitest";
import { findWebLinks } from "./terminalLinks";
import { agentEchoOf, commandEcho, resultEcho } from "./agentEcho";

describe("terminal links", () => {
  it.each([
    ["see https://a.test/x.", ["https://a.test/x"]],
    ["(http://a.test/wiki/Foo_(bar))", ["http://a.test/wiki/Foo_(bar)"]],
    ["(see http://a.test/page)", ["http://a.test/page"]],
    ["[http://a.test/x]?!", ["http://a.test/x"]],
    ['"https://a.test/q?a=1" and <http://b.test>', ["https://a.test/q?a=1", "http://b.test"]],
    ["`https://c.test/x`", ["https://c.test/x"]],
    ["ftp://a.test http:// nothing", []],
    ["{https://a.test/}),", ["https://a.test/"]],
  ])("%s links %j", (line, expected) => {
    expect(findWebLinks(line).map((l) => l.url)).toEqual(expected);
  });

  it("covers the link's columns", () => {
    expect(findWebLinks("go https://a.test. now   ")).toEqual([{ url: "https://a.test", start: 3, end: 17 }]);
  });
});

describe("agent echo", () => {
  const ESC = "\u001b";
  it.each([
    ["a command array", { command: ["ls", "-la"] }, "ls -la"],
    ["an object without a command array", { cmd: "ls" }, '{"cmd":"ls"}'],
    ["a command given as text", { command: "ls" }, '{"command":"ls"}'],
  ])("echoes %s", (_name, input, shown) => {
    expect(commandEcho(input)).toBe(`\r\n${ESC}[36m▸ agent${ESC}[0m ${ESC}[1m${shown}${ESC}[0m\r\n`);
  });

  it.each([
    [
      "stdout and stderr",
      JSON.stringify({ stdout: "a\nb", stderr: "warn" }),
      false,
      `${ESC}[90ma\r\nb\r\nwarn${ESC}[0m`,
    ],
    ["stderr only, as an error", JSON.stringify({ stdout: "", stderr: "boom\n" }), true, `${ESC}[31mboom\r\n${ESC}[0m`],
    ["plain text", "line 1\nline 2", false, `${ESC}[90mline 1\r\nline 2${ESC}[0m`],
    ["JSON without output fields", "[1,2]", false, `${ESC}[90m[1,2]${ESC}[0m`],
    ["nothing", JSON.stringify({ stdout: "", stderr: "" }), false, ""],
  ])("echoes a result of %s", (_name, content, isError, expected) => {
    expect(resultEcho(content, isError)).toBe(expected);
  });

  const request = { kind: "toolUseRequested", name: "shell_run", input: { command: ["pwd"] } };
  it.each([
    ["the conversation's root", undefined, request, true],
    ["a thread's root", "agent:root:T1", request, true],
    ["the root", "agent:root", request, true],
    ["a helper", "agent:helper-1", request, false],
    ["another tool", undefined, { ...request, name: "read_file" }, false],
    ["an empty result", undefined, { kind: "toolResult", name: "shell_run", content: "", isError: false }, false],
    ["a result", undefined, { kind: "toolResult", name: "shell_run", content: "ok", isError: false }, true],
  ])("echoes a notice of %s: %s", (_name, agentId, event, echoed) => {
    expect(agentEchoOf({ turnId: "t", threadId: "T1", agentId, event }) !== undefined).toBe(echoed);
  });
});
