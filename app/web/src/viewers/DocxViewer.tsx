// A word-processing document converted to HTML, cleaned, and shown as a
// page. Links never navigate the view; web addresses go to the host.
import { useEffect, useState, type MouseEvent } from "react";
import mammoth from "mammoth";
import { assetUrl } from "../bridge/framework";
import { errorMessage } from "../bridge/requests";
import { cleanDocumentHtml, opensOutside } from "./docxHtml";
import { fetchAsset } from "./viewerIo";

export default function DocxViewer({ path, onOpenUrl }: { path: string; onOpenUrl?: (url: string) => void }) {
  const [html, setHtml] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    setHtml(null);
    setError(null);
    (async () => {
      const arrayBuffer = await fetchAsset(assetUrl(path));
      const result = await mammoth.convertToHtml({ arrayBuffer });
      return cleanDocumentHtml(result.value);
    })().then(
      (clean) => !gone && setHtml(clean),
      (failure) => !gone && setError("Couldn't open this document: " + errorMessage(failure)),
    );
    return () => {
      gone = true;
    };
  }, [path]);

  const click = (event: MouseEvent<HTMLDivElement>) => {
    const link = (event.target as Element).closest?.("a");
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute("href");
    if (opensOutside(href)) onOpenUrl?.(href!.trim());
  };

  if (error !== null) return <div className="vq-viewer__message">{error}</div>;
  if (html === null) return <div className="vq-viewer__loading">loading…</div>;
  return (
    <div className="vq-docx">
      {/* The HTML went through the sanitiser above. */}
      <div className="vq-docx__page" onClick={click} dangerouslySetInnerHTML={{ __html: html }} />
    </div>
  );
}
