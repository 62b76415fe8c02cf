// The editing surface for Markdown files: the frontmatter's fields (read
// only) above one editable page whose blocks the controller keeps.
import { useEffect, useLayoutEffect, useMemo, useRef, type MutableRefObject } from "react";
import { readFrontmatterFields } from "../markdown/frontmatter";
import { sendRequest } from "../bridge/requests";
import { assetUrl } from "../bridge/framework";
import { onFileDrop } from "../bridge/shellEvents";
import { callShell } from "../bridge/shellCommands";
import { documentDirectory } from "./editorRules";
import { EditorController, type EditorOptions } from "./editorController";
import "./editor.css";

export interface BlockEditorProps {
  value: string;
  onChange(text: string): void;
  onBlur?(text: string | undefined): void;
  onOpenLink?(target: string): void;
  onQuote?(text: string): void;
  onOpenUrl?(url: string): void;
  onZoom?(direction: "in" | "out"): void;
  zoom?: number;
  docPath?: string;
  flushRef?: MutableRefObject<(() => string | undefined) | null>;
}

// An image source of the Markdown as the webview can show it: addresses with
// a scheme stay as they are, paths go through the asset protocol.
export function resolveImageSource(src: string, docPath: string | undefined): string {
  if (/^[a-z][a-z0-9+.-]*:/i.test(src) || src.startsWith("//")) return src;
  if (src.startsWith("/")) return assetUrl(src);
  const directory = docPath ? documentDirectory(docPath) : "";
  return assetUrl(directory ? directory + "/" + src : src);
}

// The controller's view of the host: the latest props at each call.
function editorOptions(
  latest: MutableRefObject<BlockEditorProps>,
  toolbar: HTMLElement | undefined,
  overlay: HTMLElement | undefined,
): EditorOptions {
  return {
    onChange: (text) => latest.current.onChange(text),
    onBlur: (text) => latest.current.onBlur?.(text),
    onOpenLink: (target) => latest.current.onOpenLink?.(target),
    onOpenUrl: (url) => latest.current.onOpenUrl?.(url),
    // Absent while the host gives none ("Quote in chat" is shown only then).
    get onQuote() {
      return latest.current.onQuote ? (text: string) => latest.current.onQuote?.(text) : undefined;
    },
    onZoom: (direction) => latest.current.onZoom?.(direction),
    get docPath() {
      return latest.current.docPath;
    },
    writeImage: (path, data) => sendRequest("fs/writeFileBase64", { path, data }),
    readDroppedImage: (path) => callShell("editor_read_dropped_image", { path }),
    writeClipboard: (text) => window.__TAVOLEN__?.clipboard?.writeText(text) ?? navigator.clipboard.writeText(text),
    resolveImage: resolveImageSource,
    toolbar,
    overlay,
  };
}

// The frontmatter's fields with a value, read only.
function Properties({ text }: { text: string }) {
  const fields = useMemo(() => {
    const found = readFrontmatterFields(text).fields ?? {};
    return Object.entries(found).filter(([, value]) => value.trim() !== "");
  }, [text]);
  if (fields.length === 0) return null;
  return (
    <details className="vq-properties">
      <summary>Properties</summary>
      <dl>
        {fields.map(([key, value]) => (
          <div key={key} className="vq-property">
            <dt>{key}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </details>
  );
}

export function BlockEditor(props: BlockEditorProps) {
  const pageRef = useRef<HTMLDivElement>(null);
  const toolbarRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<HTMLDivElement>(null);
  const controllerRef = useRef<EditorController | null>(null);
  const latest = useRef(props);
  latest.current = props;

  useLayoutEffect(() => {
    const controller = new EditorController(
      pageRef.current!,
      editorOptions(latest, toolbarRef.current ?? undefined, editorRef.current ?? undefined),
    );
    controllerRef.current = controller;
    // Files from the desktop: the shell tells where they were dropped, and
    // the editor under that point takes the images.
    const stopDrops = onFileDrop((drop) => {
      if (drop.type === "drop" && drop.x !== undefined && drop.y !== undefined)
        controller.dropPaths(drop.paths, drop.x, drop.y);
    });
    return () => {
      stopDrops();
      controller.destroy();
      controllerRef.current = null;
    };
  }, []);

  useLayoutEffect(() => {
    controllerRef.current?.setValue(props.value);
  }, [props.value]);

  useEffect(() => {
    const slot = props.flushRef;
    if (!slot) return;
    slot.current = () => controllerRef.current?.flush();
    return () => {
      slot.current = null;
    };
  }, [props.flushRef]);

  const zoom = Math.min(1.6, Math.max(0.75, props.zoom ?? 1));
  return (
    <div ref={editorRef} className="vq-editor" style={{ ["--vq-zoom" as string]: zoom }}>
      <div ref={toolbarRef} />
      <Properties text={props.value} />
      <div ref={pageRef} className="vq-editor-page" />
    </div>
  );
}
