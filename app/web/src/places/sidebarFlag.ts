// Which sidebar the workspace shows: the spaces sidebar unless the stored
// flag is exactly "false"; a storage failure picks the vault-style one.
export const SPACES_SIDEBAR_KEY = "tavolen.spacesSidebar";

export function usesSpacesSidebar(read: () => string | null): boolean {
  try {
    return read() !== "false";
  } catch {
    return false;
  }
}
