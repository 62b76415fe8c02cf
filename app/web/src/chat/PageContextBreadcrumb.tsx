import "./pageContext.css";
import { breadcrumbLabel, breadcrumbTitle, shownScope, type PageContext } from "./pageContext";

export function PageContextBreadcrumb({ context }: { context: PageContext | null | undefined }) {
  if (!context) return null;
  const scope = shownScope(context);
  return (
    <div className="vq-page-context" role="note" aria-label={breadcrumbLabel(context)} title={breadcrumbTitle(context)}>
      <span className="vq-page-context__rule" />
      <span className="vq-page-context__crumb">
        <span className="vq-page-context__icon" aria-hidden>
          ▤
        </span>
        {scope ? (
          <>
            <span className="vq-page-context__scope">{scope}</span>
            <span className="vq-page-context__sep">›</span>
          </>
        ) : null}
        <span className="vq-page-context__page">{context.pageName}</span>
      </span>
      <span className="vq-page-context__rule" />
    </div>
  );
}
