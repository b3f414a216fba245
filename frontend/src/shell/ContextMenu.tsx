import { ChevronDown, ChevronRight, Check } from "../ui/lucide";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import type { MenuEntry, MenuItem } from "../widgets/types";
import { pageZoom } from "../ui";
import { useEscapeCloses } from "../ui/escape";

// The one point menu of the front end.

const EDGE = 6;

export interface MenuBox {
  width: number;
  height: number;
}

export interface Viewport {
  width: number;
  height: number;
}

// Where the menu goes: inside the window by 6 px on every side. With
// anchorRight only the top is adjusted.
export function clampMenuPosition(
  anchor: { x: number; y: number; anchorRight?: number },
  box: MenuBox,
  viewport: Viewport,
  zoom = 1,
): { left?: number; right?: number; top: number } {
  const x = anchor.x / zoom;
  const y = anchor.y / zoom;
  const width = viewport.width / zoom;
  const height = viewport.height / zoom;
  const top = Math.max(EDGE, Math.min(y, height - box.height - EDGE));
  if (anchor.anchorRight !== undefined) return { right: anchor.anchorRight / zoom, top };
  const left = Math.max(EDGE, Math.min(x, width - box.width - EDGE));
  return { left, top };
}

export interface ContextMenuProps {
  x: number;
  y: number;
  entries: MenuEntry[];
  onClose: () => void;
  anchorRight?: number;
}

export function ContextMenu({ x, y, entries, onClose, anchorRight }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left?: number; right?: number; top: number }>(() =>
    anchorRight === undefined ? { left: x, top: y } : { right: anchorRight, top: y },
  );
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());

  useLayoutEffect(() => {
    const element = menu.current;
    if (element === null) return;
    const place = () => {
      const anchor = anchorRight === undefined ? { x, y } : { x, y, anchorRight };
      setPosition(
        clampMenuPosition(
          anchor,
          { width: element.offsetWidth, height: element.offsetHeight },
          { width: window.innerWidth, height: window.innerHeight },
          pageZoom(),
        ),
      );
    };
    place();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [x, y, anchorRight]);

  // Focus moves into the menu and back to where it was.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    menu.current?.querySelector<HTMLElement>('[role^="menuitem"]:not([aria-disabled="true"])')?.focus();
    return () => {
      const now = document.activeElement;
      // eslint-disable-next-line react-hooks/exhaustive-deps -- asks whether focus is still inside the menu as it is at close.
      const untouched = now === null || now === document.body || menu.current?.contains(now) !== false;
      if (before && before !== document.body && before.isConnected && untouched) before.focus();
    };
  }, []);

  useEscapeCloses(onClose);

  const onKeyDown = (event: ReactKeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? [])];
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    let next: number | null = null;
    if (event.key === "ArrowDown") next = at < 0 ? 0 : (at + 1) % items.length;
    else if (event.key === "ArrowUp") next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = items.length - 1;
    if (next === null) return;
    event.preventDefault();
    items[next]!.focus();
  };

  const choose = (item: MenuItem) => {
    if (item.disabled) return;
    if (item.submenu) {
      setOpen((current) => {
        const copy = new Set(current);
        if (copy.has(item.key)) copy.delete(item.key);
        else copy.add(item.key);
        return copy;
      });
      return;
    }
    onClose();
    item.onSelect?.();
  };

  const render = (list: MenuEntry[], depth: number) =>
    list.map((entry, i) => {
      if (entry === "separator") return <div key={`sep-${depth}-${i}`} role="separator" className="menu-separator" />;
      const Icon = entry.icon;
      const radio = entry.checked !== undefined;
      const expanded = open.has(entry.key);
      return (
        <div key={entry.key} className="menu-group">
          <button
            type="button"
            role={radio ? "menuitemradio" : "menuitem"}
            aria-checked={radio ? entry.checked : undefined}
            aria-disabled={entry.disabled ? true : undefined}
            aria-expanded={entry.submenu ? expanded : undefined}
            data-menu-key={entry.key}
            className={`menu-item${entry.danger ? " menu-danger" : ""}${entry.disabled ? " menu-disabled" : ""}`}
            style={{ paddingInlineStart: 10 + depth * 14 }}
            title={entry.title}
            tabIndex={-1}
            onClick={() => choose(entry)}
          >
            {radio && <span className="menu-check">{entry.checked ? <Check size={13} /> : null}</span>}
            {Icon && <Icon size={14} aria-hidden="true" />}
            <span className="menu-label">{entry.label}</span>
            {entry.submenu && (expanded ? <ChevronDown size={13} /> : <ChevronRight size={13} />)}
          </button>
          {entry.submenu && expanded && render(entry.submenu, depth + 1)}
        </div>
      );
    });

  return (
    <div
      className="menu-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={menu} role="menu" className="context-menu" style={position} onKeyDown={onKeyDown}>
        {render(entries, 0)}
      </div>
    </div>
  );
}
