// The text shown when switching into a space fails.
export function spaceSwitchErrorText(error: unknown): string {
  const raw = (error instanceof Error ? error.message : typeof error === "string" ? error : String(error ?? "")).trim();
  const text = raw.toLowerCase();
  if (!raw) return "Couldn't switch spaces — please try again.";
  if (text.includes("archived")) return "That space is archived — restore it before switching in.";
  if (text.includes("missing on disk") || text.includes("root is missing") || /missing.*disk/.test(text))
    return "That space's folder is missing on disk.";
  if (["not found", "no such space", "unknown space", "does not exist"].some((w) => text.includes(w)))
    return "That space no longer exists.";
  return "Couldn't switch spaces: " + raw;
}
