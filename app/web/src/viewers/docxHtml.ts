// The HTML made from a word-processing document, cleaned before it is
// shown: no scripts, no form controls, nothing but the HTML profile.
import DOMPurify from "dompurify";

export const FORBIDDEN_TAGS = ["form", "input", "button", "select", "textarea"];

export function cleanDocumentHtml(html: string): string {
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true }, FORBID_TAGS: FORBIDDEN_TAGS });
}

// Only web addresses leave the view, and only through the host.
export function opensOutside(href: string | null): boolean {
  return href !== null && /^https?:/i.test(href.trim());
}
