// The editor's and the document view's test-only pages, built with Vite from
// browser-tests/editor-page/ and document-page/ (never part of the
// application's bundle). The build makes each once (buildTestPage.mjs) and the
// tests find it through TAVOLEN_EDITOR_PAGE and TAVOLEN_DOCUMENT_PAGE, so
// their shards do not build the same page again; a script run by hand builds
// its own. Either way a run gets a folder of its own, since it places files in
// its page and removes the folder when done.
import { cp, mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";

const here = path.dirname(fileURLToPath(import.meta.url));

const pages = {
  editor: {
    builtIn: "TAVOLEN_EDITOR_PAGE",
    options: () => ({
      root: path.join(here, "editor-page"),
      build: { minify: !process.env.TAVOLEN_NO_MINIFY },
    }),
  },
  document: {
    builtIn: "TAVOLEN_DOCUMENT_PAGE",
    options: () => ({ root: path.join(here, "document-page"), worker: { format: "es" }, build: {} }),
  },
};

// Builds the `kind` page ("editor" or "document") into `outDir`.
export async function buildTestPageInto(kind, outDir) {
  const page = pages[kind];
  if (!page) throw new Error(`no test page named ${JSON.stringify(kind)}`);
  const options = page.options();
  await build({
    ...options,
    configFile: false,
    base: "./",
    logLevel: "warn",
    plugins: [react()],
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, chunkSizeWarningLimit: 5000, ...options.build },
  });
}

// A temporary folder holding the `kind` page: a copy of the built one when
// the build named it, else built here.
async function freshTestPage(kind) {
  const outDir = await mkdtemp(path.join(tmpdir(), `tavolen-${kind}-page-`));
  const built = process.env[pages[kind].builtIn];
  if (built) await cp(built, outDir, { recursive: true });
  else await buildTestPageInto(kind, outDir);
  return outDir;
}

export const buildEditorPage = () => freshTestPage("editor");
export const buildDocumentPage = () => freshTestPage("document");
