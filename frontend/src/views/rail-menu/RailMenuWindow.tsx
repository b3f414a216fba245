import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { railMenuClose, railMenuFit, railMenuPick, takeRailMenu, type RailMenuEntry } from "../../commands/windows";
import { listen } from "../../host";
import { safeUnlisten } from "../../log/safe-unlisten";
import { describeError, moduleLogger } from "../../log";
import { menuSize, menuTheme, opensSubmenu, parseEntries, pickable } from "./model";
import "./rail-menu.css";

const log = moduleLogger("rail-menu");

interface Shown {
  id: number;
  entries: RailMenuEntry[];
}

function Entries(props: { entries: RailMenuEntry[]; path: string[]; open: string[]; onOpen: (path: string[]) => void; onPick: (path: string[]) => void }) {
  return (
    <ul className="rail-menu-list" role="menu">
      {props.entries.map((entry, index) => {
        if (entry === "separator") return <li key={`separator-${index}`} className="rail-menu-separator" role="separator" />;
        const path = [...props.path, entry.key];
        const expanded = entry.submenu !== undefined && opensSubmenu(props.open, path);
        return (
          <li key={entry.key} role="none">
            <button
              type="button"
              role="menuitem"
              className={entry.danger ? "rail-menu-item rail-menu-danger" : "rail-menu-item"}
              data-key={entry.key}
              disabled={entry.disabled}
              title={entry.title}
              aria-checked={entry.checked}
              aria-expanded={entry.submenu ? expanded : undefined}
              onClick={() => (entry.submenu ? props.onOpen(expanded ? props.path : path) : props.onPick(path))}
            >
              {entry.checked ? "✓ " : ""}
              {entry.label}
            </button>
            {entry.submenu && expanded && <Entries {...props} entries={entry.submenu} path={path} />}
          </li>
        );
      })}
    </ul>
  );
}

// The docked popover's context menu in a window of its own.
export function RailMenuWindow() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [open, setOpen] = useState<string[]>([]);
  const menu = useRef<HTMLDivElement>(null);
  const lastId = useRef<number | null>(null);

  const take = useCallback(() => {
    takeRailMenu().then(
      (request) => {
        if (!request || request.id === lastId.current) return;
        lastId.current = request.id;
        document.documentElement.dataset.theme = menuTheme(request.theme);
        setOpen([]);
        setShown({ id: request.id, entries: parseEntries(request.entries) });
      },
      (error: unknown) => log.error(`take_rail_menu: ${describeError(error)}`),
    );
  }, []);

  useEffect(() => {
    document.documentElement.classList.add("rail-menu-page");
    const unlisten = listen<number>("rail-menu-open", take);
    take();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") railMenuClose().catch(() => undefined);
    };
    window.addEventListener("keydown", onKey);
    return () => {
      safeUnlisten(unlisten);
      window.removeEventListener("keydown", onKey);
    };
  }, [take]);

  // Tells the back end the menu's size whenever its content or size changes.
  useLayoutEffect(() => {
    const element = menu.current;
    if (!shown || !element) return;
    const fit = () => {
      const box = element.getBoundingClientRect();
      const size = menuSize({ width: box.width, height: box.height, scrollWidth: element.scrollWidth, scrollHeight: element.scrollHeight });
      railMenuFit(shown.id, size.width, size.height).catch((error: unknown) => log.error(`rail_menu_fit: ${describeError(error)}`));
    };
    fit();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(fit);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [shown, open]);

  const pick = (path: string[]) => {
    if (!shown || !pickable(shown.entries, path)) return;
    railMenuPick(shown.id, path).catch((error: unknown) => log.error(`rail_menu_pick: ${describeError(error)}`));
  };

  return (
    <main className="rail-menu" data-view="rail-menu" data-menu-id={shown?.id}>
      {shown && (
        <div ref={menu} className="rail-menu-box">
          <Entries entries={shown.entries} path={[]} open={open} onOpen={setOpen} onPick={pick} />
        </div>
      )}
    </main>
  );
}
