import { memo, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent } from "react";
import {
  PARTED_FROM_CHARS,
  SHORTEST_PART_CHARS,
  SHORTEST_PIECE_CHARS,
  emptyScan,
  scanCuts,
  tailPieces,
  type CutScan,
} from "../markdown/blockCuts";
import { definitionsOfCut, type LinkDefs } from "../markdown/linkDefs";
import {
  definitionsOfPart,
  definitionsOfPiece,
  fadeTail,
  getMathVersion,
  readBlocks,
  renderMarkdown,
  subscribeMath,
} from "../markdown/render";
import type { ScanText } from "../markdown/textChunks";
import { keepNewPart, releasePart } from "./keptPart";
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

// `defs`: for a part of a longer text, the reference definitions of the whole.
export function Markdown({
  text,
  className,
  fades,
  defs,
  onOpenUrl,
}: {
  text: string;
  className?: string;
  fades?: number[];
  defs?: LinkDefs;
  onOpenUrl: (href: string) => void;
}) {
  const mathVersion = useSyncExternalStore(subscribeMath, getMathVersion);
  // The renderer typesets math once its module has loaded: a new math version
  // renders the same text again.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const html = useMemo(() => renderMarkdown(text, defs), [text, defs, mathVersion]);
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

// A part of a long text, rendered piece by piece. `kept`: a finished part of
// a text that streamed in, contained so that the parts after it grow
// without laying it out again (keptPart.ts).
const PartPieces = memo(function PartPieces({
  pieces,
  fades,
  kept,
  defs,
  onOpenUrl,
}: {
  pieces: string[];
  fades?: number[];
  kept?: boolean;
  defs?: LinkDefs;
  onOpenUrl: (href: string) => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const mathVersion = useSyncExternalStore(subscribeMath, getMathVersion);
  useLayoutEffect(() => {
    const part = ref.current;
    if (!part) return;
    releasePart(part);
    if (kept) keepNewPart(part);
  }, [kept, pieces, defs, mathVersion]);
  return (
    <div ref={ref} className="md-part">
      {pieces.map((piece, i) => (
        <MarkdownPart
          key={i}
          text={piece}
          className="md-piece"
          fades={i === pieces.length - 1 ? fades : undefined}
          defs={defs}
          onOpenUrl={onOpenUrl}
        />
      ))}
    </div>
  );
});

// A long text in parts, each rendered on its own in pieces: while the text
// grows only the piece that grew renders again, and a part keeps the pieces
// it was read in once it is finished (see blockCuts.ts). `text`: a string,
// or a text still streaming in, read in the chunks it arrived in. `end`: how
// much of the text shows. `pieceChars`: the shortest piece; a text that did
// not stream in renders one piece per part.
export function PartedMarkdown({
  text,
  end = text.length,
  pieceChars = SHORTEST_PART_CHARS,
  fades,
  onOpenUrl,
}: {
  text: ScanText;
  end?: number;
  pieceChars?: number;
  fades?: number[];
  onOpenUrl: (href: string) => void;
}) {
  const scan = useRef<CutScan>(emptyScan());
  scan.current = scanCuts(scan.current, text, SHORTEST_PART_CHARS, end, pieceChars, readBlocks);
  const { partPieces } = scan.current;
  const tail = tailPieces(text, scan.current, end);
  // Every part renders with the reference definitions of the whole; the
  // parts render again only when those change.
  const defs = useRef<LinkDefs | undefined>(undefined);
  const found = definitionsOfCut(scan.current, tail, definitionsOfPart, definitionsOfPiece);
  if (found?.key !== defs.current?.key) defs.current = found;
  const streamed = pieceChars < SHORTEST_PART_CHARS;
  // The part still growing is drawn anew once it is cut off: a finished part
  // is contained from its first frame, and one off screen is never laid out.
  return (
    <div className="md">
      {partPieces.map((pieces, i) => (
        <PartPieces key={i} pieces={pieces} kept={streamed} defs={defs.current} onOpenUrl={onOpenUrl} />
      ))}
      <PartPieces key={partPieces.length} pieces={tail} fades={fades} defs={defs.current} onOpenUrl={onOpenUrl} />
    </div>
  );
}

export function MessageBody({
  text,
  pending,
  onOpenUrl,
}: {
  text: ScanText;
  pending: boolean;
  onOpenUrl: (href: string) => void;
}) {
  const reveal = useStreamingReveal(text, !pending);
  // A message that streams in renders in small pieces from its start.
  const [pieceChars] = useState(() => (pending ? SHORTEST_PIECE_CHARS : SHORTEST_PART_CHARS));
  if (pending && text.length === 0) return <span className="msg__cursor">▋</span>;
  const fades = reveal.fades.length ? reveal.fades : undefined;
  // While the text grows (or the reveal catches up with it) it renders in
  // parts and pieces whatever its length; settled, a short text renders whole.
  const streaming = pending || reveal.end < text.length;
  if (streaming || text.length >= PARTED_FROM_CHARS)
    return <PartedMarkdown text={text} end={reveal.end} pieceChars={pieceChars} fades={fades} onOpenUrl={onOpenUrl} />;
  return <Markdown text={String(text)} fades={fades} onOpenUrl={onOpenUrl} />;
}
