import { useEffect } from "react";
import { quitApp } from "../../commands/shell";
import { currentWindow } from "../../host";
import { useI18n } from "../../i18n";
import { appConfigStore } from "../../records";
import { onTabListKey } from "../../ui";
import { useInterfaceZoom } from "../appearance";
import { useThemeAttribute } from "../theme";
import { PaneBody, PaneTabs, SearchField, SearchHits, SettingsFooter, useSettingsNav } from "./SettingsView";

const ignore = () => undefined;

// The "settings" window: the search and the pane list in a column beside the
// pane's body.
export function SettingsWindow() {
  const { t } = useI18n();
  const config = appConfigStore().use();
  useThemeAttribute(config.theme, true);
  useInterfaceZoom(config);
  const nav = useSettingsNav();
  const close = () => void currentWindow().close().catch(ignore);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const mod = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (event.key === "Escape" && !event.defaultPrevented) {
        event.preventDefault();
        close();
      } else if (mod && !event.shiftKey && key === "w") {
        event.preventDefault();
        close();
      } else if (mod && !event.shiftKey && key === "q") {
        event.preventDefault();
        void quitApp().catch(ignore);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div className="settings-window" data-view="settings" data-frame="window">
      <div className="settings-columns">
        <nav className="settings-nav">
          <SearchField nav={nav} placeholder={t("settings.search.placeholder")} />
          <SearchHits nav={nav} />
          <div className="settings-nav-tabs" role="tablist" aria-orientation="vertical" onKeyDown={(event) => onTabListKey(event, true)}>
            <PaneTabs nav={nav} />
          </div>
        </nav>
        <PaneBody nav={nav} frame="window" close={close} />
      </div>
      <SettingsFooter />
    </div>
  );
}
