import { createElement, type ComponentType } from "react";
import { iconByName } from "../../ui/plugin-icons";
import { AppWindow } from "../../ui/lucide";

// A row's own icon: a widget's named icon (the default one for a name the
// icon set lacks), an application's icon as this computer has it, or a
// built-in widget's drawing.
export type IconSource =
  { kind: "named"; name: string | undefined } | { kind: "picture"; url: string | null } | { kind: "drawing"; Drawing: ComponentType<{ size?: number }> };

export function ItemIcon(props: { source: IconSource; size: number }) {
  const { source, size } = props;
  if (source.kind === "picture" && source.url !== null)
    return <img className="catalog-icon-picture" src={source.url} width={size} height={size} alt="" data-catalog-icon="picture" />;
  if (source.kind === "picture") return <AppWindow size={size} aria-hidden data-catalog-icon="app" />;
  if (source.kind === "drawing") {
    const Drawing = source.Drawing;
    return (
      <span className="catalog-icon-drawing" aria-hidden data-catalog-icon="builtin">
        <Drawing size={size} />
      </span>
    );
  }
  return createElement(iconByName(source.name ?? ""), { size, "aria-hidden": true, "data-catalog-icon": source.name ?? "" } as object);
}
