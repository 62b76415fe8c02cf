// A small vault for the places tests: spaces, projects and a file system
// held in the page, answering the core's methods as the core does. Loaded
// after fakeBridge.js; tests adjust it through window.__FAKE__.vault.
(() => {
  const F = window.__FAKE__;
  const parentOf = (p) => {
    const i = p.lastIndexOf("/");
    return i <= 0 ? "/" : p.slice(0, i);
  };
  const files = new Map([["/vault", { kind: "dir", created: 1, modified: 1 }]]);
  let clock = 1000;
  const add = (path, kind = "file", created = ++clock, modified = created) => {
    for (let dir = parentOf(path); !files.has(dir); dir = parentOf(dir))
      files.set(dir, { kind: "dir", created: 1, modified: 1 });
    files.set(path, { kind, created, modified });
  };
  const childrenOf = (dir) => [...files.keys()].filter((p) => p !== dir && parentOf(p) === dir);
  const missing = () => {
    throw "io error: No such file or directory (os error 2)";
  };
  const moveTree = (from, to) => {
    for (const p of [...files.keys()])
      if (p === from || p.startsWith(from + "/")) {
        const entry = files.get(p);
        files.delete(p);
        files.set(to + p.slice(from.length), entry);
      }
  };
  const spaces = [];
  const projects = [];
  const candidates = new Map();
  const space = (slug, name, extra = {}) => {
    const record = {
      slug,
      name,
      path: "/vault/spaces/" + slug,
      origin: "created",
      status: "active",
      active: false,
      rootExists: true,
      icon: null,
      theme: null,
      flavors: null,
      goal: null,
      ...extra,
    };
    spaces.push(record);
    if (record.path) add(record.path + "/library", "dir");
    return record;
  };
  const project = (spaceSlug, slug, name, status = "active") => {
    const s = spaces.find((x) => x.slug === spaceSlug);
    const record = { space: spaceSlug, slug, name, path: s.path + "/projects/" + slug, status };
    projects.push(record);
    add(record.path, "dir");
    add(record.path + "/overview.md");
    return record;
  };
  const findProject = (p) => projects.find((x) => x.space === p.space && x.slug === p.slug) ?? missing();
  F.vault = { files, add, space, project, spaces, projects, candidates, exists: (p) => files.has(p) };

  F.set("spaces/list", () => ({ items: structuredClone(spaces) }));
  F.set("spaces/activate", (p) => {
    const s = spaces.find((x) => x.slug === p.slug) ?? missing();
    for (const x of spaces) x.active = x === s;
    return { slug: s.slug, name: s.name };
  });
  const setStatus = (status) => (p) => {
    (spaces.find((x) => x.slug === p.slug) ?? missing()).status = status;
    return null;
  };
  F.set("spaces/archive", setStatus("archived"));
  F.set("spaces/restore", setStatus("active"));
  F.set("spaces/delete", (p) => {
    const i = spaces.findIndex((x) => x.slug === p.slug);
    if (i < 0) missing();
    spaces.splice(i, 1);
    return null;
  });
  F.set("spaces/rename", (p) => {
    (spaces.find((x) => x.slug === p.slug) ?? missing()).name = p.name;
    return null;
  });

  F.set("projects/list", (p) => ({ items: structuredClone(projects.filter((x) => x.space === p.space)) }));
  F.set("projects/create", (p) => {
    const slug = p.name.toLowerCase().replace(/[^a-z0-9]+/g, "-");
    project(p.space, slug, p.name);
    return { space: p.space, slug };
  });
  F.set("projects/rename", (p) => {
    findProject(p).name = p.name;
    return null;
  });
  F.set("projects/archive", (p) => {
    findProject(p).status = "archived";
    return null;
  });
  F.set("projects/restore", (p) => {
    findProject(p).status = "active";
    return null;
  });
  F.set("projects/delete", (p) => {
    projects.splice(projects.indexOf(findProject(p)), 1);
    return null;
  });
  F.set("projects/candidates", (p) => ({ items: candidates.get(p.slug) ?? [] }));
  F.set("projects/promote", (p) => {
    const pr = findProject(p);
    const library = spaces.find((x) => x.slug === p.space).path + "/library";
    const moved = [];
    const skipped = [];
    for (const rel of p.paths) {
      const to = library + "/" + rel.split("/").pop();
      if (files.has(to)) skipped.push({ path: rel, reason: "exists" });
      else if (!files.has(pr.path + "/" + rel)) skipped.push({ path: rel, reason: "missing" });
      else {
        moveTree(pr.path + "/" + rel, to);
        moved.push(rel);
      }
    }
    return { moved, skipped };
  });

  F.set("fs/tree", (p) => {
    const dir = files.get(p.path);
    if (!dir || dir.kind !== "dir") missing();
    return {
      entries: childrenOf(p.path).map((path) => {
        const e = files.get(path);
        return {
          name: path.slice(path.lastIndexOf("/") + 1),
          path,
          kind: e.kind,
          hasChildren: e.kind === "dir" && childrenOf(path).length > 0,
          created: e.created,
          modified: e.modified,
        };
      }),
    };
  });
  F.set("fs/stat", (p) => (files.has(p.path) ? { size: 3 } : missing()));
  // File bodies, for the views that read and write them.
  const contents = new Map();
  F.vault.contents = contents;
  F.set("fs/readFile", (p) => (files.has(p.path) ? { content: contents.get(p.path) ?? "" } : missing()));
  F.set("fs/writeFile", (p) => {
    if (!files.has(p.path)) add(p.path);
    contents.set(p.path, p.content);
    return null;
  });
  F.set("fs/create", (p) => {
    if (!p.path.startsWith("/vault/") || p.path.split("/").includes(".."))
      throw "rpc error -32602: path escapes the vault";
    if (files.has(p.path)) {
      if (p.kind === "dir") return null;
      throw "io error: File exists (os error 17)";
    }
    add(p.path, p.kind);
    return null;
  });
  F.set("fs/move", (p) => {
    if (!files.has(p.from)) missing();
    if (files.has(p.to)) throw "rpc error -32602: destination already exists";
    moveTree(p.from, p.to);
    return null;
  });
  F.set("fs/delete", (p) => {
    if (!files.has(p.path)) missing();
    for (const path of [...files.keys()]) if (path === p.path || path.startsWith(p.path + "/")) files.delete(path);
    return null;
  });
})();
