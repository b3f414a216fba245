import { useEffect } from "react";
import { quitApp } from "../commands/shell";
import { currentWindow } from "../host";
import { appConfigStore } from "../records";
import { useInterfaceZoom } from "../shell/appearance";
import { useThemeAttribute } from "../shell/theme";
import { CatalogView } from "./CatalogView";

const ignore = () => undefined;

// The "catalog" window: the catalog view, enlarged.
export function CatalogWindow() {
  const config = appConfigStore().use();
  useThemeAttribute(config.theme, true);
  useInterfaceZoom(config);

  useEffect(() => {
    const close = () => void currentWindow().close().catch(ignore);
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
    <div className="catalog-window" data-view="catalog">
      <CatalogView />
    </div>
  );
}
