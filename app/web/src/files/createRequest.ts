// An owner's request that a tree open its inline create input. Ids come from
// one page-wide counter, so two requests are never equal.
export interface CreateRequest {
  id: number;
  dir: string | null;
  kind: "file" | "dir";
}

let lastId = 0;

export function newCreateRequest(dir: string | null, kind: "file" | "dir"): CreateRequest {
  return { id: ++lastId, dir, kind };
}
