import { memo, useLayoutEffect, useMemo, useRef, useSyncExternalStore, type MouseEvent } from "react";
import {
  PARTED_FROM_CHARS,
  SHORTEST_PART_CHARS,
  emptyScan,
  scanCuts,
  tailPieces,
  type CutScan,
} from "../markdown/blockCuts";
import { fadeTail, getMathVersion, renderMarkdown, subscribeMath } from "../markdown/render";
import { useStreamingReveal } from "./streamingReveal";

// Link clicks never reach the webview: the interface opens them itself.
export function interceptLinks(onOpenUrl: (href: string) => void) {
  return (event: MouseEvent<HTMLElement>) => {
    const anchor = (event.target as Element).closest?.("a");
    if (!anchor) return;
    event.preventDefault();
    const href = anchor.getAttribute("href") ?? "";
    if (href) onOpenUrl(href);
  };
}

export function Markdown({
  text,
  className,
  fades,
  onOpenUrl,
}: {
  text: string;
  className?: string;
  fades?: number[];
  onOpenUrl: (href: string) => void;
}) {
  const mathVersion = useSyncExternalStore(subscribeMath, getMathVersion);
  // The renderer typesets math once its module has loaded: a new math version
  // renders the same text again.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const html = useMemo(() => renderMarkdown(text), [text, mathVersion]);
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node) return;
    node.innerHTML = html;
    if (fades && fades.length) fadeTail(node, fades);
  }, [html, fades]);
  return <div ref={ref} className={className ?? "md"} onClick={interceptLinks(onOpenUrl)} />;
}

const MarkdownPart = memo(Markdown);

// A long text in parts, each rendered on its own: while the text grows only
// its last part renders again (see blockCuts.ts). `end`: how much of the text
// shows; `streaming`: the text is still growing, and its last part renders
// in pieces, so that a frame renders again only the piece that grew.
export function PartedMarkdown({
  text,
  end = text.length,
  streaming = false,
  fades,
  onOpenUrl,
}: {
  text: string;
  end?: number;
  streaming?: boolean;
  fades?: number[];
  onOpenUrl: (href: string) => void;
}) {
  const scan = useRef<CutScan>(emptyScan());
  scan.current = scanCuts(scan.current, text, SHORTEST_PART_CHARS, end);
  const { cuts, parts } = scan.current;
  const tailStart = cuts.length ? cuts[cuts.length - 1] : 0;
  const tail = streaming ? (
    <div key={"t" + cuts.length} className="md-part">
      {tailPieces(text, scan.current, end).map((piece, i, pieces) => (
        <MarkdownPart
          key={i}
          text={piece}
          className="md-piece"
          fades={i === pieces.length - 1 ? fades : undefined}
          onOpenUrl={onOpenUrl}
        />
      ))}
    </div>
  ) : (
    <MarkdownPart
      key={cuts.length}
      text={text.slice(tailStart, end)}
      className="md-part"
      fades={fades}
      onOpenUrl={onOpenUrl}
    />
  );
  return (
    <div className="md">
      {parts.map((part, i) => (
        <MarkdownPart key={i} text={part} className="md-part" onOpenUrl={onOpenUrl} />
      ))}
      {tail}
    </div>
  );
}

export function MessageBody({
  text,
  pending,
  onOpenUrl,
}: {
  text: string;
  pending: boolean;
  onOpenUrl: (href: string) => void;
}) {
  const reveal = useStreamingReveal(text, !pending);
  if (pending && !text) return <span className="msg__cursor">▋</span>;
  const fades = reveal.fades.length ? reveal.fades : undefined;
  // While the text grows (or the reveal catches up with it) it renders in
  // parts and pieces whatever its length; settled, a short text renders whole.
  const streaming = pending || reveal.text.length < text.length;
  if (streaming || text.length >= PARTED_FROM_CHARS)
    return (
      <PartedMarkdown text={text} end={reveal.text.length} streaming={streaming} fades={fades} onOpenUrl={onOpenUrl} />
    );
  return <Markdown text={text} fades={fades} onOpenUrl={onOpenUrl} />;
}
