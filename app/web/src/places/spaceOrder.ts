// The user's own order of the spaces, kept in local storage as a list of
// slugs.
export const SPACE_ORDER_KEY = "tavolen.vq.spaceOrder.v1";

export type Placement = "before" | "after";

export function parseSpaceOrder(text: string | null): string[] {
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value.filter((s): s is string => typeof s === "string" && s.length > 0);
  } catch {
    return [];
  }
}

export function readSpaceOrder(): string[] {
  try {
    return parseSpaceOrder(window.localStorage.getItem(SPACE_ORDER_KEY));
  } catch {
    return [];
  }
}

export function writeSpaceOrder(order: readonly string[]): void {
  try {
    window.localStorage.setItem(SPACE_ORDER_KEY, JSON.stringify(order));
  } catch {
    // the order holds for this page only
  }
}

// Spaces named in the stored order come first, in that order; the others
// follow as the core listed them.
export function orderSpaces<T extends { slug: string }>(spaces: readonly T[], order: readonly string[]): T[] {
  const position = new Map<string, number>();
  order.forEach((slug, i) => position.has(slug) || position.set(slug, i));
  const placed = spaces.filter((s) => position.has(s.slug));
  placed.sort((a, b) => position.get(a.slug)! - position.get(b.slug)!);
  return [...placed, ...spaces.filter((s) => !position.has(s.slug))];
}

// The order after dropping `dragged` before or after `target`, or null when
// the drop changes nothing.
export function reorderedSlugs(
  ordered: readonly string[],
  dragged: string,
  target: string,
  placement: Placement,
): string[] | null {
  if (dragged === target || !ordered.includes(dragged) || !ordered.includes(target)) return null;
  const rest = ordered.filter((s) => s !== dragged);
  const at = rest.indexOf(target) + (placement === "after" ? 1 : 0);
  rest.splice(at, 0, dragged);
  return rest;
}
