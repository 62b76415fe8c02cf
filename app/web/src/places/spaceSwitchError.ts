// The banner text for a space switch that the core refused.
export function spaceSwitchErrorText(error: unknown): string {
  const text = (error == null ? "" : error instanceof Error ? error.message : String(error)).trim();
  const lower = text.toLowerCase();
  if (lower.includes("archived")) return "That space is archived — restore it before switching in.";
  if (lower.includes("missing on disk") || lower.includes("root is missing") || /missing.*disk/.test(lower))
    return "That space's folder is missing on disk.";
  if (["not found", "no such space", "unknown space", "does not exist"].some((s) => lower.includes(s)))
    return "That space no longer exists.";
  if (text) return "Couldn't switch spaces: " + text;
  return "Couldn't switch spaces — please try again.";
}
