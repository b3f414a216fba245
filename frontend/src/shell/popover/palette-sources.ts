import { useEffect, useMemo, useState } from "react";
import { moduleName, type Translator } from "../../i18n";
import { isPrivateSession } from "../../store";
import type { Layout } from "../../widgets/layout";
import type { WidgetModule } from "../../widgets/types";
import type { CatalogEntry, ItemContext, Verb } from "../palette/model";
import type { Dialog, Palette } from "./overlays";

// What the palette lists besides the application menu's actions.

// The catalog's widgets join the palette once it opens (the catalog client's
// code comes with it); installed ones are modules already.
export function usePaletteCatalog(paletteOpen: boolean, locale: string, modules: readonly WidgetModule[]): CatalogEntry[] {
  const [entries, setEntries] = useState<CatalogEntry[]>([]);
  useEffect(() => {
    if (!paletteOpen) return;
    let live = true;
    import("../catalog/palette")
      .then((unit) => unit.paletteCatalog(locale))
      .then((answer) => {
        if (live) setEntries(answer);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [paletteOpen, locale]);
  return useMemo(() => entries.filter((entry) => !modules.some((module) => module.id === entry.id)), [entries, modules]);
}

const VERB_DIALOG: Record<Verb, "config" | "info" | "move"> = { configure: "config", info: "info", move: "move" };

export interface PaletteSourcesInput {
  palette: Palette | null;
  modules: WidgetModule[];
  layout: Layout;
  t: Translator["t"];
  desktop: boolean;
  catalog: readonly CatalogEntry[];
  // A widget's verb opens its dialog.
  openDialog: (dialog: Dialog) => void;
}

// The widgets, verbs and catalog entries of an open palette; null while it is closed.
export function paletteSourcesOf({ palette, modules, layout, t, desktop, catalog, openDialog }: PaletteSourcesInput): Omit<ItemContext, "actions"> | null {
  if (palette === null) return null;
  return {
    modules,
    layout,
    t,
    displayName: (m) => moduleName(m, t),
    runVerb: (verb, module) => openDialog({ kind: VERB_DIALOG[verb], module }),
    targetTab: palette.targetTab,
    floatsPossible: desktop && !isPrivateSession(),
    catalog,
  };
}
