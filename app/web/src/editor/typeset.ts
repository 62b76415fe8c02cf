// Formulas in the editor, typeset by KaTeX once it has loaded (it is loaded
// on first use, so documents without math never fetch it).
type Katex = typeof import("katex").default;

let loading: Promise<Katex> | null = null;

function loadKatex(): Promise<Katex> {
  loading ??= Promise.all([import("katex"), import("katex/dist/katex.min.css")]).then(([module]) => module.default);
  return loading;
}

// Shows the source at once and the typeset formula when KaTeX is ready; a
// formula KaTeX cannot typeset keeps showing its source.
export function typeset(element: HTMLElement, source: string, display: boolean): void {
  element.textContent = source;
  void loadKatex().then(
    (katex) => {
      if (element.dataset.math !== source) return;
      try {
        katex.render(source, element, { throwOnError: false, displayMode: display });
      } catch {
        element.textContent = source;
      }
    },
    () => undefined,
  );
}
