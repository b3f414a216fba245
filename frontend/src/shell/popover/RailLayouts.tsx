import type { ComponentProps, MouseEvent as ReactMouseEvent, ReactNode } from "react";

// The two rail layouts of the panel. The rails are a chunk of their own: the
// panel hands its loaded module in.

type RailsModule = typeof import("./Rails");

// The docked rail at the screen's edge, with the open tab's body to its left.
export function DockedLayout({ Rails, body, rail }: { Rails: RailsModule; body: ReactNode; rail: ComponentProps<RailsModule["DockedRail"]> }) {
  return (
    <div className="dock-layout">
      <div className="dock-body">{body}</div>
      <Rails.DockedRail {...rail} />
    </div>
  );
}

export interface CompactLayoutProps {
  Rails: RailsModule;
  rail: ComponentProps<RailsModule["CompactRail"]>;
  spaceName: string;
  statusBar: ReactNode;
  tabBar: ReactNode;
  body: ReactNode;
  // A press on the rail or the head may move the window.
  onDrag: (event: ReactMouseEvent<HTMLElement>) => void;
}

// The compact rail on the left; the space's name and the status bar on top.
export function CompactLayout({ Rails, rail, spaceName, statusBar, tabBar, body, onDrag }: CompactLayoutProps) {
  return (
    <div className="compact-layout" onMouseDown={(event) => (event.target as Element).closest(".compact-rail, .compact-head") && onDrag(event)}>
      <Rails.CompactRail {...rail} />
      <div className="compact-main">
        <header className="compact-head">
          <strong className="compact-space">{spaceName}</strong>
          {statusBar}
        </header>
        {tabBar}
        {body}
      </div>
    </div>
  );
}
