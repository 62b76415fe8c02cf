// A file of an editor tab: the document view, which picks the editor or
// viewer by the file's kind and saves text by itself.
import { DocumentView } from "../document/DocumentView";

export interface FileSurfaceProps {
  path: string;
  onQuote?: (text: string) => void;
  onNavigate?: (path: string) => void;
  onOpenUrl?: (url: string) => void;
  onConflict?: (viewId: string, path: string | null) => void;
}

export function FileSurface({ path, onQuote, onNavigate, onOpenUrl, onConflict }: FileSurfaceProps) {
  return (
    <DocumentView
      path={path}
      onQuote={onQuote}
      onNavigate={onNavigate}
      onOpenUrl={onOpenUrl}
      onConflict={onConflict ? (id, p) => onConflict("view-" + id, p) : undefined}
    />
  );
}
