import { ExternalLink } from "../../ui/lucide";
import { openSettingsWindow } from "../../commands/windows";
import { useI18n } from "../../i18n";
import { describeError, moduleLogger } from "../../log";
import { SheetFrame } from "../../ui/sheet";
import { ScrollingTabList } from "../TabBarScroll";
import { PaneBody, PaneTabs, SearchField, SearchHits, SettingsFooter, useSettingsNav, type OpenAt } from "./SettingsView";

const log = moduleLogger("windows");

export const SETTINGS_WINDOW_SUFFIX = " — Quorvantel Trovane";

// The settings as a sheet over the popover. Escape is the popover's: it
// closes the topmost thing.
export function Settings({ onClose, openAt }: { onClose: () => void; openAt?: OpenAt }) {
  const { t } = useI18n();
  const nav = useSettingsNav(openAt);

  const openInWindow = () => {
    const theme = document.documentElement.dataset.theme === "dark" ? "dark" : "light";
    openSettingsWindow({ title: `${t("settings.title")}${SETTINGS_WINDOW_SUFFIX}`, theme }).catch((error: unknown) =>
      log.warn(`open_settings_window: ${describeError(error)}`),
    );
    onClose();
  };

  return (
    <SheetFrame view="settings-sheet" className="settings-sheet" backdropClassName="settings-backdrop" label={t("settings.title")} onClose={onClose}>
      <header className="settings-sheet-head">
        <h2>{t("settings.title")}</h2>
        <SearchField nav={nav} placeholder={t("settings.search.placeholderShort")} />
        <button type="button" className="icon-button" aria-label={t("app.openWindow")} title={t("app.openWindow")} data-open-window onClick={openInWindow}>
          <ExternalLink size={14} />
        </button>
        <button type="button" className="icon-button" aria-label={t("common.close")} title={t("common.close")} data-close onClick={onClose}>
          ×
        </button>
      </header>
      <SearchHits nav={nav} />
      <div className="settings-strip tab-bar">
        <ScrollingTabList label={t("settings.title")} active={nav.pane}>
          <PaneTabs nav={nav} />
        </ScrollingTabList>
      </div>
      <PaneBody nav={nav} frame="sheet" close={onClose} />
      <SettingsFooter />
    </SheetFrame>
  );
}
