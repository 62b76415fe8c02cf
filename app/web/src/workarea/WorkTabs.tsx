// The work area: one strip of tabs over one content area, optionally split
// into columns of panes. The lists of open things come from the root; this
// component draws them and reports what the user asks for.
import { useMemo } from "react";
import type { WorkTabsProps } from "./workTabsProps";
import { useWorkTabs } from "./useWorkTabs";
import { NewTabMenu } from "./NewTabMenu";
import { WorkTabsBar } from "./WorkTabsBar";
import { EmptyWorkArea, SplitSurfaces, SurfaceFrame } from "./WorkSurfaces";
import { surfaceKeys } from "./tabKeys";
import "./workarea.css";

const NESTED_KEY = "tavolen.vq.worktabs.nested";
function readNested(): boolean {
  try {
    const on = window.localStorage.getItem(NESTED_KEY) === "1";
    window.localStorage.setItem(NESTED_KEY, on ? "1" : "0");
    return on;
  } catch {
    return false;
  }
}

export function WorkTabs(props: WorkTabsProps) {
  const nested = useMemo(readNested, []);
  const work = useWorkTabs(props);
  const { tabs, split, surfaces } = work;
  const content =
    tabs.length === 0 ? (
      <EmptyWorkArea
        onNewFile={props.onNewFile}
        onNewTerminal={props.onNewTerminal}
        onOpenBrowserTab={props.onOpenBrowserTab}
      />
    ) : split ? (
      <SplitSurfaces split={split} tabs={tabs} source={surfaces} />
    ) : (
      surfaceKeys(work.open).map((s) => (
        <SurfaceFrame key={s} surface={s} visible={s === work.visibleSurface} pane={null} source={surfaces} />
      ))
    );
  return (
    <div className="vq-worktabs">
      <WorkTabsBar source={work.bar} nested={nested} />
      <div className={"vq-worktabs__content" + (work.transition ? " " + work.transition : "")}>{content}</div>
      <NewTabMenu
        anchor={work.menu}
        onClose={() => work.setMenu(null)}
        onNewFile={props.onNewFile}
        onOpenBrowserTab={() => props.onOpenBrowserTab()}
        onNewTerminal={props.onNewTerminal}
      />
    </div>
  );
}
