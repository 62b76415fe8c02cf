import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { sendRequest } from "../bridge/requests";
import { PaletteSearch } from "../palette/PaletteSearch";
import { Dialog } from "../ui/Dialog";
import { LIST_LIMIT, matchFiles, sortByPath, walkFiles, type IndexedFile } from "./quickOpenIndex";
import "../palette/palette.css";

export interface QuickOpenProps {
  open: boolean;
  root: string;
  scopeLabel: string;
  onClose: () => void;
  onOpenFile: (path: string) => void;
}

export function QuickOpen(props: QuickOpenProps) {
  return props.open && props.root ? <QuickOpenBody key={props.root} {...props} /> : null;
}

async function listFolder(path: string) {
  const answer = await sendRequest("fs/tree", { path });
  return Array.isArray(answer?.entries) ? answer.entries : [];
}

// Indexes the root on opening (again when the root changes); the walk stops
// when the dialog closes. The list follows the walk at most once a frame.
function useFileIndex(root: string): { files: IndexedFile[]; walking: boolean } {
  const [state, setState] = useState<{ files: IndexedFile[]; walking: boolean }>({ files: [], walking: true });
  useEffect(() => {
    let cancelled = false;
    let frame = 0;
    const show = (files: IndexedFile[], walking: boolean) => setState({ files: [...files], walking });
    void walkFiles(root, {
      list: listFolder,
      cancelled: () => cancelled,
      onProgress: (files) => {
        if (frame || cancelled) return;
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (!cancelled) show(files, true);
        });
      },
    }).then((files) => {
      cancelAnimationFrame(frame);
      if (!cancelled) show(files, false);
    });
    return () => {
      cancelled = true;
      cancelAnimationFrame(frame);
    };
  }, [root]);
  return state;
}

function QuickOpenBody({ root, scopeLabel, onClose, onOpenFile }: QuickOpenProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const { files, walking } = useFileIndex(root);
  // The whole index sorted by path, once per change of the index: an empty
  // query shows its start.
  const byPath = useMemo(() => sortByPath(files), [files]);
  const listed = useMemo(
    () => (query.trim() ? matchFiles(files, query) : byPath.slice(0, LIST_LIMIT)),
    [files, byPath, query],
  );
  const listRef = useRef<HTMLDivElement>(null);
  const current = Math.min(selected, Math.max(0, listed.length - 1));
  useLayoutEffect(() => {
    listRef.current?.querySelector(".vq-palette__item.is-selected")?.scrollIntoView({ block: "nearest" });
  }, [current]);
  const open = (file: IndexedFile | undefined) => {
    if (!file) return;
    onClose();
    onOpenFile(file.path);
  };
  return (
    <Dialog title={null} open onClose={onClose} className="vq-quickopen" backdropClassName="vq-quickopen__backdrop">
      <PaletteSearch
        placeholder="Search files by name…"
        label="Quick open files"
        query={query}
        onQuery={setQuery}
        count={listed.length}
        current={current}
        onSelect={setSelected}
        onChoose={() => open(listed[current])}
      />
      <div className="vq-quickopen__scope">{scopeLabel}</div>
      <div ref={listRef} className="vq-palette__list vq-quickopen__list" role="listbox" style={{ maxHeight: "50vh" }}>
        {walking && files.length === 0 ? <div className="vq-palette__empty">Indexing files…</div> : null}
        {listed.map((file, i) => (
          <div
            key={file.path}
            role="option"
            aria-selected={i === current}
            className={"vq-palette__item vq-quickopen__item" + (i === current ? " is-selected" : "")}
            onMouseMove={() => i !== current && setSelected(i)}
            onClick={() => open(file)}
          >
            <span className="vq-quickopen__icon">📄</span>
            <span className="vq-quickopen__name">{file.name}</span>
            <span className="vq-quickopen__folder">{file.folder}</span>
          </div>
        ))}
        {!walking && listed.length === 0 ? <div className="vq-palette__empty">No matching files</div> : null}
      </div>
    </Dialog>
  );
}
