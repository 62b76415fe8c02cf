// Draws one widget node by its kind, fed from its data series when it names
// one.
import { useEffect, useState } from "react";
import type { LayoutNode } from "../bridge/coreMethods";
import { onNotification, sendRequest } from "../bridge/requests";
import { KIND_RENDERERS } from "./kindRenderers";
import { propsObject } from "./layoutWalk";
import { boundProps, dataSourceName } from "./dataBinding";
import { isWidgetKind, type WidgetKind } from "./widgetKinds";
import type { Props } from "./widgetProps";

const ROW_LIMIT = 50;

function DataBoundWidget({ kind, name, props }: { kind: WidgetKind; name: string; props: Props }) {
  const [rows, setRows] = useState<unknown[]>([]);
  useEffect(() => {
    let live = true;
    let generation = 0;
    const read = () => {
      const mine = ++generation;
      sendRequest("widget_data/read", { name, limit: ROW_LIMIT }).then(
        (r) => live && mine === generation && setRows(Array.isArray(r?.rows) ? r.rows : []),
        () => live && mine === generation && setRows([]),
      );
    };
    read();
    const stop = onNotification((n) => {
      if (n.method === "widget_data/changed" && n.params?.name === name) read();
    });
    return () => {
      live = false;
      stop();
    };
  }, [name]);
  const Renderer = KIND_RENDERERS[kind];
  return <Renderer props={boundProps(props, rows)} />;
}

export function WidgetRenderer({ node }: { node: LayoutNode }) {
  if (!isWidgetKind(node.kind)) {
    return (
      <div className="vq-widget-unknown">
        Unknown widget: <code>{node.kind}</code>
      </div>
    );
  }
  const props = propsObject(node);
  const name = dataSourceName(props);
  if (name !== null) return <DataBoundWidget kind={node.kind} name={name} props={props} />;
  const Renderer = KIND_RENDERERS[node.kind];
  return <Renderer props={props} />;
}
