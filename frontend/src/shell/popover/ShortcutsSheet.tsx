import { useEffect, useState } from "react";
import { moduleName, useI18n } from "../../i18n";
import { configHotkey, configLibraryHotkey, type AppConfig } from "../../records/app-config";
import { Modal } from "../../ui/modal";
import type { WidgetModule } from "../../widgets/types";
import { formatHotkey } from "./app-menu";

interface WidgetShortcut {
  keys: string;
  labelKey: string;
}

function widgetShortcuts(module: WidgetModule | undefined): WidgetShortcut[] {
  const list = module?.shortcuts;
  if (!Array.isArray(list)) return [];
  return list.filter((row): row is WidgetShortcut => typeof row?.keys === "string" && typeof row?.labelKey === "string");
}

interface KeyboardLayoutMap {
  get(code: string): string | undefined;
}

// The characters the layout puts on the bracket keys, upper-cased.
function useBracketKeys(): { prev: string; next: string } {
  const [keys, setKeys] = useState({ prev: "[", next: "]" });
  useEffect(() => {
    const keyboard = (navigator as { keyboard?: { getLayoutMap?: () => Promise<KeyboardLayoutMap> } }).keyboard;
    let live = true;
    keyboard
      ?.getLayoutMap?.()
      .then((map) => {
        if (live) setKeys({ prev: (map.get("BracketLeft") ?? "[").toUpperCase(), next: (map.get("BracketRight") ?? "]").toUpperCase() });
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return keys;
}

export function ShortcutsSheet({ config, widget, onClose }: { config: AppConfig; widget?: WidgetModule; onClose: () => void }) {
  const { t } = useI18n();
  const brackets = useBracketKeys();
  const rows: [string, string][] = [
    [formatHotkey(configHotkey(config)), t("shortcuts.popover")],
    ...(configLibraryHotkey(config) === "" ? [] : ([[formatHotkey(configLibraryHotkey(config)), t("shortcuts.library")]] as [string, string][])),
    [t("shortcuts.keys.search"), t("shortcuts.search")],
    [t("shortcuts.keys.tabs"), t("shortcuts.tabs")],
    [t("shortcuts.keys.spaces", brackets), t("shortcuts.spaces")],
    [t("shortcuts.keys.settings"), t("shortcuts.settings")],
    [t("shortcuts.keys.undo"), t("shortcuts.undo")],
    [t("shortcuts.keys.hide"), t("shortcuts.hide")],
    ["Esc", t("shortcuts.esc")],
    ["?", t("shortcuts.sheet")],
  ];
  const own = widgetShortcuts(widget);
  return (
    <Modal title={t("shortcuts.title")} onClose={onClose}>
      <dl className="shortcuts-sheet" data-shortcuts>
        {rows.map(([keys, meaning]) => (
          <Row key={meaning} keys={keys} meaning={meaning} />
        ))}
        {widget && own.length > 0 && (
          <>
            <h3>{moduleName(widget, t)}</h3>
            {own.map((row) => (
              <Row key={row.labelKey} keys={t(row.keys)} meaning={t(row.labelKey)} />
            ))}
          </>
        )}
      </dl>
    </Modal>
  );
}

function Row({ keys, meaning }: { keys: string; meaning: string }) {
  return (
    <>
      <dt>
        <kbd>{keys}</kbd>
      </dt>
      <dd>{meaning}</dd>
    </>
  );
}
