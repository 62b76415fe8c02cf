// Ranking of the palette's commands against the typed query: a substring
// beats any scattered match, the start of the title or of a word counts
// most, and keywords count a little less than the title.

export function paletteScore(query: string, text: string): number | null {
  const at = text.indexOf(query);
  if (at >= 0) return 1000 - at + (at === 0 ? 500 : text[at - 1] === " " ? 250 : 0);
  let matched = 0;
  let gaps = 0;
  for (const ch of text) {
    if (matched === query.length) break;
    if (ch === query[matched]) matched += 1;
    else if (matched > 0) gaps += 1;
  }
  return matched === query.length ? 200 - Math.min(gaps, 199) : null;
}

export interface Rankable {
  title: string;
  keywords?: string;
}

export function rankCommands<C extends Rankable>(commands: C[], rawQuery: string): C[] {
  const query = rawQuery.trim().toLowerCase();
  if (!query) return commands;
  const scored: { command: C; score: number; index: number }[] = [];
  commands.forEach((command, index) => {
    const title = paletteScore(query, command.title.toLowerCase());
    const keywordScore = command.keywords ? paletteScore(query, command.keywords.toLowerCase()) : null;
    const keywords = keywordScore === null ? null : keywordScore - 50;
    if (title === null && keywords === null) return;
    scored.push({ command, score: Math.max(title ?? -Infinity, keywords ?? -Infinity), index });
  });
  scored.sort((a, b) => b.score - a.score || a.index - b.index);
  return scored.map((s) => s.command);
}

// "just now", "5m ago", "2h ago", "3d ago"; empty without a time.
export function relativeTime(ms: number | null | undefined, now: number): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return "";
  const minutes = Math.max(0, Math.round((now - ms) / 60000));
  if (minutes < 1) return "just now";
  if (minutes < 60) return minutes + "m ago";
  const hours = Math.round(minutes / 60);
  if (hours < 24) return hours + "h ago";
  return Math.round(hours / 24) + "d ago";
}
