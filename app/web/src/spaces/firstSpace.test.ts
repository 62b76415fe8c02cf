import { describe, expect, it } from "vitest";
import type { SendRequest } from "../bridge/requests";
import { createFirstSpace } from "./firstSpace";

// A fake core: records every request; `files` are the documents on disk.
function fakeCore(files: Record<string, string>, failures: string[] = []) {
  const calls: [string, unknown][] = [];
  const request = (async (method: string, params?: unknown) => {
    calls.push([method, params]);
    if (failures.includes(method)) throw new Error(method + " failed");
    const p = params as { path?: string; content?: string };
    switch (method) {
      case "spaces/create":
        return { slug: "writing" };
      case "spaces/list":
        return { items: [{ slug: "writing", path: "/v/Writing" }] };
      case "fs/stat":
        if (!(p.path! in files)) throw new Error("no such file");
        return {};
      case "fs/readFile":
        return { content: files[p.path!] };
      case "fs/writeFile":
        files[p.path!] = p.content!;
        return null;
      case "spaces/activate":
        return { slug: "writing", name: "Writing" };
    }
    throw new Error("unexpected " + method);
  }) as unknown as SendRequest;
  return { request, calls, files };
}

describe("createFirstSpace", () => {
  it("writes icon and theme into space.md when it exists", async () => {
    const core = fakeCore({ "/v/Writing/space.md": "# Writing\n", "/v/Writing/overview.md": "x" });
    await createFirstSpace(core.request, { name: " Writing ", goal: " Essays ", icon: "🚀\nmore", theme: "night" });
    expect(core.calls.map((c) => c[0])).toEqual([
      "spaces/create",
      "spaces/list",
      "fs/stat",
      "fs/readFile",
      "fs/writeFile",
      "spaces/activate",
    ]);
    expect(core.calls[0][1]).toEqual({ name: "Writing", goal: "Essays" });
    expect(core.files["/v/Writing/space.md"]).toBe('---\nicon: "🚀"\ntheme: "night"\n---\n\n# Writing\n');
    expect(core.files["/v/Writing/overview.md"]).toBe("x");
  });

  it("falls back to overview.md", async () => {
    const core = fakeCore({ "/v/Writing/overview.md": "Body" });
    await createFirstSpace(core.request, { name: "W", goal: "", icon: "", theme: "graphite" });
    expect(core.calls[0][1]).toEqual({ name: "W" });
    expect(core.files["/v/Writing/overview.md"]).toBe('---\ntheme: "graphite"\n---\n\nBody');
  });

  it("writes no file without an icon or a theme", async () => {
    const core = fakeCore({ "/v/Writing/space.md": "Body" });
    await createFirstSpace(core.request, { name: "W", goal: "", icon: "  ", theme: null });
    expect(core.calls.map((c) => c[0])).toEqual(["spaces/create", "spaces/activate"]);
  });

  it("ignores metadata and activation failures, but not a failed creation", async () => {
    const core = fakeCore({ "/v/Writing/space.md": "Body" }, ["fs/writeFile", "spaces/activate"]);
    await expect(createFirstSpace(core.request, { name: "W", goal: "", icon: "x", theme: null })).resolves.toBe(
      "writing",
    );
    const failing = fakeCore({}, ["spaces/create"]);
    await expect(createFirstSpace(failing.request, { name: "W", goal: "", icon: "x", theme: null })).rejects.toThrow(
      "spaces/create failed",
    );
  });
});
