// The sandbox flags of an embed widget's frame. Pages of another origin keep
// their own origin, so embeds that read their own data and cookies work; a
// page of our own origin, or content without an origin of its own (blob:,
// data:, any other scheme), gets scripts alone, so it can never reach the
// page's bridge through its parent.
// A relative url is read against the page's own address.
export function embedSandbox(url: string, pageHref: string): string {
  let parsed: URL;
  let page: URL;
  try {
    page = new URL(pageHref);
    parsed = new URL(url, page);
  } catch {
    return "allow-scripts";
  }
  const web = parsed.protocol === "http:" || parsed.protocol === "https:";
  return web && parsed.origin !== page.origin ? "allow-scripts allow-same-origin" : "allow-scripts";
}
