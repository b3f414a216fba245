import { useI18n } from "../../i18n";
import { appConfigStore } from "../../records";
import { onTabListKey } from "../../ui";
import { useInterfaceZoom } from "../appearance";
import { closeThisWindow, useCloseKeys } from "../close-keys";
import { useThemeAttribute } from "../theme";
import { PaneBody, PaneTabs, SearchField, SearchHits, SettingsFooter, useSettingsNav } from "./SettingsView";

// The "settings" window: the search and the pane list in a column beside the
// pane's body.
export function SettingsWindow() {
  const { t } = useI18n();
  const config = appConfigStore().use();
  useThemeAttribute(config.theme, true);
  useInterfaceZoom(config);
  const nav = useSettingsNav();
  useCloseKeys();

  return (
    <div className="settings-window" data-view="settings" data-frame="window">
      <div className="settings-columns">
        <nav className="settings-nav">
          <SearchField nav={nav} placeholder={t("settings.search.placeholder")} short={t("settings.search.placeholderShort")} />
          <SearchHits nav={nav} />
          <div className="settings-nav-tabs" role="tablist" aria-orientation="vertical" onKeyDown={(event) => onTabListKey(event, true)}>
            <PaneTabs nav={nav} />
          </div>
        </nav>
        <PaneBody nav={nav} frame="window" close={closeThisWindow} />
      </div>
      <SettingsFooter />
    </div>
  );
}
