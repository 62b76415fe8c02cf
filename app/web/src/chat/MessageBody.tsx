import { useLayoutEffect, useMemo, useRef, useSyncExternalStore, type MouseEvent } from "react";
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
  return <Markdown text={reveal.text} fades={reveal.fades.length ? reveal.fades : undefined} onOpenUrl={onOpenUrl} />;
}
