// Space avatars: a tint and an ink by the space's position in the list
// shown, and an initial.
const TINTS = ["#f5dfd2", "#dfead7", "#dcebf8", "#f3e9c6"];
const INKS = ["#b86135", "#5f7f55", "#3f77a7", "#9b7a1f"];

export function avatarColours(position: number): { tint: string; ink: string } {
  const i = ((position % 4) + 4) % 4;
  return { tint: TINTS[i], ink: INKS[i] };
}

export function avatarInitial(space: { icon?: string | null; name?: string }): string {
  const icon = (space.icon ?? "").trim();
  if (icon) return icon.toUpperCase();
  const name = (space.name ?? "").trim();
  return (name ? Array.from(name)[0] : "S").toUpperCase();
}
