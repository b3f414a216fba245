import { useEffect, useState } from "react";
import { emit, listen } from "../../host";
import { appConfigStore } from "../../records";
import { useInterfaceZoom } from "../appearance";
import { useCloseKeys } from "../close-keys";
import { CATALOG_FOCUS, CATALOG_READY } from "../secondary-windows";
import { useThemeAttribute } from "../theme";
import { CatalogView } from "./CatalogView";

const ignore = () => undefined;

// The "catalog" window: the catalog view, enlarged.
export function CatalogWindow() {
  const config = appConfigStore().use();
  useThemeAttribute(config.theme, true);
  useInterfaceZoom(config);

  const [focus, setFocus] = useState<{ id: string; count: number } | null>(null);

  useEffect(() => {
    const unlisten = listen<{ id?: unknown }>(CATALOG_FOCUS, (event) => {
      const id = event.payload.id;
      if (typeof id === "string") setFocus((current) => ({ id, count: (current?.count ?? 0) + 1 }));
    }).then((stop) => {
      void emit(CATALOG_READY).catch(ignore);
      return stop;
    });
    return () => void unlisten.then((stop) => stop()).catch(ignore);
  }, []);

  useCloseKeys();

  return (
    <div className="catalog-window" data-view="catalog">
      <CatalogView {...(focus !== null && { focus })} />
    </div>
  );
}
