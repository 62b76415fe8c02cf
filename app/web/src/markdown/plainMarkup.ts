// Whether the HTML the Markdown parser made is plain markup: text and the
// parser's own formatting elements, with only attributes that the sanitiser
// keeps exactly as they are. Such HTML is already what the sanitiser would
// hand back (the same elements, attributes and text once parsed), so it is
// shown without the sanitiser's pass, which parses every rendering into a
// document of its own and walks it node by node: while a long answer
// streams in, that pass was the largest share of the page's script time and
// left a wrapper object behind for every node it walked, which each full
// collection then had to sweep. Anything else (images, task-list
// checkboxes, math, our own link schemes, an unusual attribute value) goes
// through the sanitiser as before.

// The elements the parser writes for GitHub-flavoured Markdown without
// images, task lists or math, each with the attributes it may carry.
const ELEMENTS = new Map<string, ReadonlySet<string>>([
  ["a", new Set(["href", "title"])],
  ["blockquote", new Set()],
  ["br", new Set()],
  ["code", new Set(["class"])],
  ["del", new Set()],
  ["em", new Set()],
  ["h1", new Set()],
  ["h2", new Set()],
  ["h3", new Set()],
  ["h4", new Set()],
  ["h5", new Set()],
  ["h6", new Set()],
  ["hr", new Set()],
  ["li", new Set()],
  ["ol", new Set(["start"])],
  ["p", new Set()],
  ["pre", new Set()],
  ["strong", new Set()],
  ["table", new Set()],
  ["tbody", new Set()],
  ["td", new Set(["align"])],
  ["th", new Set(["align"])],
  ["thead", new Set()],
  ["tr", new Set()],
  ["ul", new Set()],
]);

// A tag as the parser writes it: lower case, attributes one space apart,
// values in double quotes.
const TAG = /<(?:\/([a-z][a-z0-9]*)|([a-z][a-z0-9]*)((?: [a-z]+="[^"]*")*))>/y;
const ATTRIBUTE = / ([a-z]+)="([^"]*)"/g;

// The character references the parser writes into attribute values.
const REFERENCES: Record<string, string> = { "&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&#39;": "'" };
const REFERENCE = /&(?:amp|lt|gt|quot|#39);/g;

// Values the sanitiser drops whatever the attribute: markup-like sequences
// that could end a comment or a raw-text element, and "/>".
const DROPPED_VALUE = /(?:--!?|\])>|<\/(?:style|title)|\/>/i;
// Addresses the sanitiser keeps (its rule for address-valued attributes,
// tested once white space is taken out; the values here hold none).
const KEPT_ADDRESS = /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
// The white space the sanitiser takes out of addresses before that test.
// eslint-disable-next-line no-control-regex
const ADDRESS_SPACE = /[\u0000-\u0020\u00a0\u1680\u180e\u2000-\u2029\u205f\u3000]/;

// The attribute's value as it reads once parsed, or null when it holds a
// character reference the parser does not write.
function decoded(raw: string): string | null {
  if (raw.replace(REFERENCE, "").includes("&")) return null;
  return raw.replace(REFERENCE, (reference) => REFERENCES[reference]);
}

// Whether the sanitiser keeps the value unchanged: it trims every value
// and drops some outright.
function keptAsIs(name: string, value: string): boolean {
  if (value.trim() !== value || DROPPED_VALUE.test(value)) return false;
  switch (name) {
    case "href":
      return value === "" || (!ADDRESS_SPACE.test(value) && KEPT_ADDRESS.test(value));
    case "start":
      return /^\d+$/.test(value);
    case "align":
      return value === "left" || value === "center" || value === "right";
    case "class":
      return /^language-/.test(value);
    default:
      return true; // a title is text
  }
}

function attributesKept(element: string, attributes: string): boolean {
  const allowed = ELEMENTS.get(element)!;
  for (const [, name, raw] of attributes.matchAll(ATTRIBUTE)) {
    if (!allowed.has(name)) return false;
    const value = decoded(raw);
    if (value === null || !keptAsIs(name, value)) return false;
  }
  return true;
}

export function isPlainMarkup(html: string): boolean {
  for (let at = html.indexOf("<"); at >= 0; at = html.indexOf("<", TAG.lastIndex)) {
    TAG.lastIndex = at;
    const tag = TAG.exec(html);
    if (!tag) return false;
    const element = tag[1] ?? tag[2];
    if (!ELEMENTS.has(element)) return false;
    if (tag[2] !== undefined && tag[3] && !attributesKept(element, tag[3])) return false;
  }
  return true;
}
