// Icons drawn by the stylesheet: a row stays a handful of elements.
export function FolderIcon({ accent }: { accent: boolean }) {
  return <span className={"vq-tree-icon is-folder" + (accent ? " is-accent" : "")} aria-hidden="true" />;
}

export function FileIcon({ accent }: { accent: boolean }) {
  return <span className={"vq-tree-icon is-file" + (accent ? " is-accent" : "")} aria-hidden="true" />;
}
