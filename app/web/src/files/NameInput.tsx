// The tree's inline name fields: renaming an entry, naming a new one.
import { useRef, useState } from "react";
import { FileIcon, FolderIcon } from "./treeIcons";

// An inline name field: Enter commits, Escape cancels, leaving it commits
// (a create input only when it holds text). It finishes once.
export function NameInput({
  initial = "",
  placeholder,
  onCommit,
  onCancel,
  commitOnEmptyBlur = false,
  className = "vq-tree-input",
}: {
  initial?: string;
  placeholder: string;
  onCommit: (text: string) => void;
  onCancel: () => void;
  commitOnEmptyBlur?: boolean;
  className?: string;
}) {
  const [text, setText] = useState(initial);
  const done = useRef(false);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(text);
    else onCancel();
  };
  return (
    <input
      className={className}
      autoFocus
      value={text}
      placeholder={placeholder}
      aria-label={placeholder || "Name"}
      onChange={(e) => setText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onFocus={(e) => {
        // A file's name is selected without its extension.
        const dot = e.currentTarget.value.lastIndexOf(".");
        e.currentTarget.setSelectionRange(0, dot > 0 ? dot : e.currentTarget.value.length);
      }}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(true);
        else if (e.key === "Escape") finish(false);
      }}
      onBlur={() => {
        // The window losing the focus (another application, the desktop)
        // is not the user leaving the field.
        if (!document.hasFocus()) return;
        finish(commitOnEmptyBlur || text.trim() !== "");
      }}
    />
  );
}

export function CreateInput({
  depth,
  kind,
  onCommit,
  onCancel,
}: {
  depth: number;
  kind: "file" | "dir";
  onCommit: (text: string) => void;
  onCancel: () => void;
}) {
  return (
    <div className="vq-tree-row vq-tree-create" style={{ paddingLeft: 6 + depth * 10 }}>
      <span className="vq-tree-gap" />
      {kind === "dir" ? <FolderIcon accent={false} /> : <FileIcon accent={false} />}
      <NameInput
        placeholder={kind === "dir" ? "folder name" : "file name (.md)"}
        onCommit={onCommit}
        onCancel={onCancel}
      />
    </div>
  );
}
