// Changes the page made itself, announced to every tree as "fs/changed"
// would announce them: until the core watches the vault, a move into
// another tree's folder or a promote into the Library shows there at once.
type Listener = (path: string) => void;

const listeners = new Set<Listener>();

export function announceChange(path: string): void {
  for (const listener of [...listeners]) listener(path);
}

export function onLocalChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
