// What a file tab shows: text files in an editor that saves by itself and
// meets changes on disk, everything else in its read-only viewer.
import { lazy, Suspense, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { onNotification, sendRequest } from "../bridge/requests";
import { BlockEditor } from "../editor/BlockEditor";
import { editorChordCommand } from "../shortcuts/shortcuts";
import { AudioViewer, ImageViewer, VideoViewer } from "../viewers/MediaViewers";
import { DelimitedTextViewer } from "../viewers/DelimitedTextViewer";
import { MissingFile, PreviewCard } from "../viewers/PreviewCard";
import { ViewerBoundary } from "../viewers/ViewerBoundary";
import { baseName, isTextKind, viewerKind, type ViewerKind } from "../viewers/viewerKind";
import { ConflictBanner } from "./ConflictBanner";
import { conflictRegistry } from "./conflictRegistry";
import { stepEditorZoom, useEditorZoom } from "./editorZoom";
import { confirmMissing, MISSING_FILE_MESSAGE } from "./missingFile";
import { TextSession, type TextSessionState } from "./textSession";
import "../viewers/viewers.css";

const loadViewer = {
  pdf: () => import("../viewers/PdfViewer"),
  xlsx: () => import("../viewers/XlsxViewer"),
  docx: () => import("../viewers/DocxViewer"),
};
const PdfViewer = lazy(loadViewer.pdf);
const XlsxViewer = lazy(loadViewer.xlsx);
const DocxViewer = lazy(loadViewer.docx);
const CodeView = lazy(() => import("../viewers/CodeView"));

export interface DocumentViewProps {
  path: string;
  onNavigate?(path: string): void;
  onQuote?(text: string): void;
  onOpenUrl?(url: string): void;
  onConflict?(viewId: number, path: string | null): void;
}

let lastViewId = 0;

const statFile = (path: string) => sendRequest("fs/stat", { path });
async function readFile(path: string): Promise<string> {
  const r = await sendRequest("fs/readFile", { path });
  if (typeof r?.content !== "string") throw new Error("the file could not be read as text");
  return r.content;
}
const writeFile = (path: string, content: string) => sendRequest("fs/writeFile", { path, content });

export function quoteLines(text: string): string {
  return text
    .split("\n")
    .map((line) => "> " + line)
    .join("\n");
}

export function wikilinkPath(target: string): string {
  return /\.md$/i.test(target) ? target : target + ".md";
}

export function DocumentView(props: DocumentViewProps) {
  const kind = viewerKind(props.path);
  if (isTextKind(kind)) return <TextDocument {...props} kind={kind} />;
  return <FileViewer path={props.path} kind={kind} onOpenUrl={props.onOpenUrl} />;
}

function FileViewer({ path, kind, onOpenUrl }: { path: string; kind: ViewerKind; onOpenUrl?: (url: string) => void }) {
  const [missing, setMissing] = useState<boolean | null>(null);
  useEffect(() => {
    let gone = false;
    setMissing(null);
    // The viewer's module loads while the file is checked.
    if (kind === "pdf" || kind === "xlsx" || kind === "docx") loadViewer[kind]().catch(() => {});
    confirmMissing(statFile, path, { gone: () => gone }).then((m) => !gone && setMissing(m));
    return () => {
      gone = true;
    };
  }, [path, kind]);
  if (missing === true) return <MissingFile />;
  if (missing === null) return <div className="vq-viewer__loading">loading…</div>;
  const lazyViewer = (viewer: ReactNode, message: string) => (
    <ViewerBoundary key={path} message={message}>
      <Suspense fallback={<div className="vq-viewer__loading">loading viewer…</div>}>{viewer}</Suspense>
    </ViewerBoundary>
  );
  switch (kind) {
    case "image":
      return <ImageViewer path={path} />;
    case "csv":
      return <DelimitedTextViewer path={path} />;
    case "video":
      return <VideoViewer path={path} />;
    case "audio":
      return <AudioViewer path={path} />;
    case "pdf":
      return lazyViewer(<PdfViewer path={path} />, "Couldn't open this PDF: ");
    case "xlsx":
      return lazyViewer(<XlsxViewer path={path} />, "Couldn't open this spreadsheet: ");
    case "docx":
      return lazyViewer(<DocxViewer path={path} onOpenUrl={onOpenUrl} />, "Couldn't open this document: ");
    default:
      return <PreviewCard path={path} />;
  }
}

function TextDocument({
  path,
  kind,
  onNavigate,
  onQuote,
  onOpenUrl,
  onConflict,
}: DocumentViewProps & { kind: ViewerKind }) {
  const [viewId] = useState(() => ++lastViewId);
  const [state, setState] = useState<TextSessionState | null>(null);
  const session = useRef<TextSession | null>(null);
  const flushRef = useRef<(() => string | undefined) | null>(null);
  const zoom = useEditorZoom();
  const latest = useRef({ onConflict });
  latest.current = { onConflict };
  // Set while the view unmounts (this cleanup runs before the session's), so
  // that the session knows leaving from a move to a new path.
  const leaving = useRef(false);
  useEffect(() => {
    leaving.current = false;
    return () => {
      leaving.current = true;
    };
  }, []);

  useEffect(() => {
    const s = new TextSession({
      path,
      viewId,
      readFile,
      writeFile,
      stat: statFile,
      registry: conflictRegistry,
      onConflict: (id, p) => latest.current.onConflict?.(id, p),
      onState: setState,
      flushEditor: () => flushRef.current?.(),
    });
    session.current = s;
    setState(s.current);
    void s.load();
    const stop = onNotification((n) => {
      if (n.method === "fs/changed" && n.params?.path === path) void s.diskChanged();
    });
    return () => {
      stop();
      s.close({ save: leaving.current });
      if (session.current === s) session.current = null;
    };
  }, [path, viewId]);

  const keyDown = (event: KeyboardEvent) => {
    const command = editorChordCommand({
      key: event.key,
      meta: event.metaKey,
      ctrl: event.ctrlKey,
      alt: event.altKey,
      shift: event.shiftKey,
    });
    if (command?.kind !== "zoom") return;
    event.preventDefault();
    event.stopPropagation();
    stepEditorZoom(command.direction);
  };

  if (!state) return <div className="vq-viewer__loading">loading…</div>;
  const s = session.current;
  const banner = state.conflict ? <ConflictBanner onChoose={(choice) => s?.resolve(choice)} /> : null;
  if (state.missing) {
    return (
      <div className="vq-document">
        {banner}
        <div className="vq-viewer__message">{MISSING_FILE_MESSAGE}</div>
      </div>
    );
  }
  if (kind === "unknown" && state.settled && state.base === null && state.error !== null && !state.conflict) {
    return <PreviewCard path={path} />;
  }
  let body: ReactNode;
  if (!state.settled) body = <div className="vq-viewer__loading">loading…</div>;
  else if (kind === "markdown")
    body = (
      <BlockEditor
        value={state.draft}
        docPath={path}
        zoom={zoom}
        flushRef={flushRef}
        onChange={(text) => s?.edit(text)}
        onBlur={(text) => s?.blur(text)}
        onOpenLink={(target) => onNavigate?.(wikilinkPath(target))}
        onOpenUrl={onOpenUrl}
        onQuote={onQuote ? (text) => onQuote(quoteLines(text)) : undefined}
        onZoom={stepEditorZoom}
      />
    );
  else
    body = (
      <ViewerBoundary message="Couldn't open this file: ">
        <Suspense fallback={<div className="vq-viewer__loading">loading editor…</div>}>
          <CodeView
            value={state.draft}
            onChange={(text) => s?.edit(text)}
            onBlur={(text) => s?.blur(text)}
            fileName={baseName(path)}
            zoom={zoom}
          />
        </Suspense>
      </ViewerBoundary>
    );
  return (
    <div className="vq-document" onKeyDownCapture={keyDown}>
      {banner}
      {state.error !== null ? <div className="vq-document__error">{state.error}</div> : null}
      {body}
    </div>
  );
}
