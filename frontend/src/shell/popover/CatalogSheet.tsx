import { Maximize2 } from "../../ui/lucide";
import { useEffect, useState } from "react";
import { CatalogView } from "../catalog/CatalogView";
import { openCatalogWindow } from "../../commands/windows";
import { useI18n } from "../../i18n";
import { relativeTime } from "../../lib/dates";
import { CURRENT_PLATFORM } from "../../lib/platform";
import { describeError, moduleLogger } from "../../log";
import { SheetFrame } from "../../ui/sheet";
import type { CatalogSheet as SheetState } from "./overlays";
import { catalogWindowTitle } from "../secondary-windows";
import "./catalog-sheet.css";

// The catalog as a section of the popover: its header says how fresh the
// document is and, on a desktop computer, moves the catalog into its window.

const log = moduleLogger("windows");
const MINUTE_MS = 60_000;

export function CatalogSheet(props: { sheet: SheetState; onGoTo: (id: string) => void; onClose: () => void }) {
  const { t, locale } = useI18n();
  const [fetchedAt, setFetchedAt] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), MINUTE_MS);
    return () => clearInterval(timer);
  }, []);

  const toWindow = () => {
    const theme = document.documentElement.dataset.theme === "dark" ? "dark" : "light";
    openCatalogWindow({ title: catalogWindowTitle(t), theme }).catch((error: unknown) => log.warn(`open_catalog_window: ${describeError(error)}`));
    props.onClose();
  };

  return (
    <SheetFrame view="catalog-sheet" className="catalog-sheet" label={t("catalog.title")} onClose={props.onClose}>
      <header className="catalog-sheet-head">
        <span className="catalog-sheet-updated" data-catalog-sheet-updated title={fetchedAt > 0 ? new Date(fetchedAt).toLocaleString(locale) : undefined}>
          {fetchedAt > 0 ? t("catalog.updated", { when: relativeTime(fetchedAt - now, locale) }) : t("catalog.neverUpdated")}
        </span>
        {CURRENT_PLATFORM === "desktop" && (
          <button type="button" className="icon-button" aria-label={t("app.openWindow")} title={t("app.openWindow")} data-open-window onClick={toWindow}>
            <Maximize2 size={14} />
          </button>
        )}
        <button type="button" className="icon-button" aria-label={t("common.close")} title={t("common.close")} data-close onClick={props.onClose}>
          ×
        </button>
      </header>
      <CatalogView
        {...(props.sheet.focus && { focus: props.sheet.focus })}
        onFetchedAt={(at) => {
          setFetchedAt(at);
          setNow(Date.now());
        }}
        onGoTo={props.onGoTo}
      />
    </SheetFrame>
  );
}
