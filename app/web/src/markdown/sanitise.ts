// The HTML made from model text, made safe to show: plain markup as it is
// (plainMarkup.ts), everything else through the sanitiser.
import DOMPurify from "dompurify";
import { isPlainMarkup } from "./plainMarkup";

const OWN_LINK = /^(?:file:|tavolen-thread:|tavolen-agent:)/i;

// Our own sanitiser instance, configured once: handing the options to every
// call would make the library rebuild its allow-lists each time, which was
// most of the cost of rendering a page of history.
let purifier: ReturnType<typeof DOMPurify> | null = null;
function sanitiser(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  purifier = DOMPurify(window);
  purifier.setConfig({
    USE_PROFILES: { html: true, mathMl: true, svg: true },
    FORBID_TAGS: ["style", "form", "input", "button", "textarea", "select", "iframe", "object", "embed"],
    FORBID_ATTR: ["style", "target"],
  });
  // Keep our own link schemes, which the sanitiser does not know.
  purifier.addHook("uponSanitizeAttribute", (node, data) => {
    if (data.attrName === "href" && node.nodeName === "A" && OWN_LINK.test(data.attrValue.trim())) {
      data.forceKeepAttr = true;
    }
  });
  return purifier;
}

// The sanitiser's pass alone, whatever the markup.
export function purify(html: string): string {
  return sanitiser().sanitize(html) as string;
}

export function sanitise(html: string): string {
  return isPlainMarkup(html) ? html : purify(html);
}
