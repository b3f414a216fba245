import { useEffect, useRef } from "react";
import { useEscapeCloses } from "../../ui/escape";

export type TileMenuEntry = "separator" | { key: string; label: string; title?: string; danger?: boolean; disabled?: boolean; onSelect: () => void };

// A tile's context menu at the pointer; Escape, a click outside or a choice closes it.
export function TileMenu({ x, y, entries, onClose }: { x: number; y: number; entries: TileMenuEntry[]; onClose: () => void }) {
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    menu.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
    const away = (event: PointerEvent) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, [onClose]);
  useEscapeCloses(onClose);
  return (
    <div ref={menu} className="launcher-menu" role="menu" style={{ left: x, top: y }}>
      {entries.map((entry, index) =>
        entry === "separator" ? (
          <hr key={`separator-${index}`} />
        ) : (
          <button
            key={entry.key}
            type="button"
            role="menuitem"
            className={entry.danger ? "launcher-menu-danger" : undefined}
            disabled={entry.disabled}
            title={entry.title}
            onClick={() => {
              onClose();
              entry.onSelect();
            }}
          >
            {entry.label}
          </button>
        ),
      )}
    </div>
  );
}
