// Math typesetting, loaded only when a message first contains math.
import markedKatex from "marked-katex-extension";
import "katex/dist/katex.min.css";

export const mathExtension = markedKatex({ throwOnError: false, nonStandard: true });
