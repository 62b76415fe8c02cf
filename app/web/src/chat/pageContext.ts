// The page the assistant is looking at when the user asked about the
// current page, as the breadcrumb above the answer names it.
export interface PageContext {
  spaceName?: string;
  projectName?: string;
  pageName: string;
}

const LIMIT = 44;

// The project, else the space; dropped when the page name alone is too long,
// cut to its first word when both together are.
export function shownScope(context: PageContext): string | null {
  const scope = context.projectName || context.spaceName || "";
  if (!scope || context.pageName.length > LIMIT) return null;
  if (scope.length + context.pageName.length > LIMIT) return scope.trim().split(/\s+/)[0] || null;
  return scope;
}

export function breadcrumbLabel(context: PageContext): string {
  const names = [context.spaceName, context.projectName, context.pageName].filter((n): n is string => !!n);
  return "Tavolen is viewing " + names.join(", ");
}

export function breadcrumbTitle(context: PageContext): string {
  const scope = context.projectName || context.spaceName || "";
  return scope ? scope + " › " + context.pageName : context.pageName;
}
