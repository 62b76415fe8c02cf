// Web links in a line of terminal text: "http://" or "https://" up to white
// space, quotes, a backquote or angle brackets, without trailing punctuation
// and without closing brackets that the link does not open.

export interface TextLink {
  url: string;
  start: number; // index of the first character in the line
  end: number; // index after the last character
}

const CLOSERS: Record<string, string> = { ")": "(", "]": "[", "}": "{" };
const count = (text: string, ch: string) => text.split(ch).length - 1;

function trimLink(candidate: string): string {
  let url = candidate;
  for (;;) {
    const stripped = url.replace(/[.,;:!?]+$/, "");
    const last = stripped[stripped.length - 1];
    const opener = CLOSERS[last];
    if (opener !== undefined && count(stripped, last) > count(stripped, opener)) {
      url = stripped.slice(0, -1);
      continue;
    }
    return stripped;
  }
}

export function findWebLinks(line: string): TextLink[] {
  const text = line.replace(/\s+$/, "");
  const links: TextLink[] = [];
  for (const match of text.matchAll(/https?:\/\/[^\s"'`<>]+/g)) {
    const url = trimLink(match[0]);
    if (url.length > match[0].indexOf("//") + 2) links.push({ url, start: match.index, end: match.index + url.length });
  }
  return links;
}
