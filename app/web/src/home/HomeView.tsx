// Home: a greeting, what needs the user now, and the spaces to jump back
// into, beside the spaces column.
import { SpaceAvatar } from "../places/SpaceAvatar";
import { ViewSidebar } from "../places/ViewSidebar";
import { NEW_SPACE_DRAFT_SLUG, type SpacesNavigation } from "../places/sidebarTypes";
import { greetingLine } from "./greeting";
import "./home.css";

// Built once: a formatter costs far more to make than to use.
let dateFormat: Intl.DateTimeFormat | null = null;

export function HomeView({
  nav,
  userName,
  spacesLoaded,
  sidebarWidth,
  sidebarCollapsed,
}: {
  nav: SpacesNavigation;
  userName: string;
  spacesLoaded: boolean;
  sidebarWidth: number;
  sidebarCollapsed: boolean;
}) {
  const now = new Date();
  dateFormat ??= new Intl.DateTimeFormat(undefined, { weekday: "long", month: "long", day: "numeric" });
  const date = dateFormat.format(now);
  // Centred on the window rather than the area beside the sidebar; where the
  // area is too narrow the column stops at its left edge.
  const shift = sidebarCollapsed ? 0 : Math.round(sidebarWidth / 2);
  const jumpBack = nav.spaces.filter((s) => s.slug !== NEW_SPACE_DRAFT_SLUG).slice(0, 2);
  return (
    <div className="vq-home">
      <ViewSidebar
        nav={nav}
        current="home"
        width={sidebarWidth}
        collapsed={sidebarCollapsed}
        spacesLoaded={spacesLoaded}
      />
      <div className="vq-home__main" style={{ paddingRight: 2 * shift }}>
        <div className="vq-home__column">
          <div className="vq-home__date">{date}</div>
          <h1 className="vq-home__greeting">{greetingLine(now.getHours(), userName)}</h1>
          <div className="vq-section-label">Needs you</div>
          <div className="vq-home__cards">
            <button type="button" className="vq-home__card" onClick={nav.onOpenEscalations}>
              <span className="vq-home__card-icon is-danger" aria-hidden="true">
                !
              </span>
              <span className="vq-home__card-text">
                <span className="vq-home__card-title">Escalations</span>
                <span className="vq-home__card-sub">Blocked on you</span>
              </span>
              <span className="vq-home__count is-danger" data-count="escalations">
                {nav.escalationCount}
              </span>
            </button>
            <button type="button" className="vq-home__card" onClick={nav.onOpenReview}>
              <span className="vq-home__card-icon" aria-hidden="true">
                ✓
              </span>
              <span className="vq-home__card-text">
                <span className="vq-home__card-title">To review</span>
                <span className="vq-home__card-sub">Finished work</span>
              </span>
              <span className="vq-home__count" data-count="review">
                {nav.reviewCount}
              </span>
            </button>
          </div>
          <div className="vq-section-label">Jump back in</div>
          <div className="vq-home__spaces">
            {jumpBack.length === 0 ? (
              <button type="button" className="vq-home__space" onClick={nav.onNewSpace}>
                Create a space to give Tavolen a place to work.
              </button>
            ) : (
              jumpBack.map((space, i) => (
                <button
                  key={space.slug}
                  type="button"
                  className="vq-home__space"
                  data-slug={space.slug}
                  onClick={() => nav.onOpenSpace(space.slug)}
                >
                  <SpaceAvatar space={space} position={i} size={34} />
                  <span className="vq-home__space-name">{space.name}</span>
                  {space.slug === nav.activeSlug ? <span className="vq-home__open-now">Open now</span> : null}
                </button>
              ))
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
