import { memo, useLayoutEffect, useMemo, useRef, useSyncExternalStore, type MouseEvent } from "react";
import { PARTED_FROM_CHARS, emptyScan, scanCuts, textParts, type CutScan } from "../markdown/blockCuts";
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
// its last part renders again (see blockCuts.ts).
export function PartedMarkdown({
  text,
  fades,
  onOpenUrl,
}: {
  text: string;
  fades?: number[];
  onOpenUrl: (href: string) => void;
}) {
  const scan = useRef<CutScan>(emptyScan());
  scan.current = scanCuts(scan.current, text);
  const parts = textParts(text, scan.current.cuts);
  return (
    <div className="md">
      {parts.map((part, i) => (
        <MarkdownPart
          key={i}
          text={part}
          className="md-part"
          fades={i === parts.length - 1 ? fades : undefined}
          onOpenUrl={onOpenUrl}
        />
      ))}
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
  if (reveal.text.length >= PARTED_FROM_CHARS)
    return <PartedMarkdown text={reveal.text} fades={fades} onOpenUrl={onOpenUrl} />;
  return <Markdown text={reveal.text} fades={reveal.fades.length ? reveal.fades : undefined} onOpenUrl={onOpenUrl} />;
}
