import { moduleName, type Translator } from "../../i18n";
import { registry } from "../../widgets";
import type { WidgetModule } from "../../widgets/types";
import type { PaletteItem } from "../palette/model";
import type { Palette } from "./overlays";

// What the palette's pick does: in add mode a float opens its creation form,
// a catalog item the catalog for that tab, anything else comes into the tab
// and is scrolled to; otherwise an item launches, runs, opens the catalog or
// is shown.

// What changes user tabs and their instances loads with its first use.
const tabActions = () => import("../user-tab-actions");

export interface PaletteChoiceDeps {
  t: Translator["t"];
  openFloatForm: (module: WidgetModule) => void;
  openCatalogFor: (tab: string) => void;
  openCatalog: (id: string) => void;
  scrollTo: (id: string) => void;
  launch: (id: string) => void;
  show: (id: string) => void;
}

function pickForTab(deps: PaletteChoiceDeps, item: PaletteItem, tab: string): void {
  if (item.float) {
    const module = item.floatModuleId === undefined ? undefined : registry.find(item.floatModuleId);
    if (module?.float?.CreateForm) deps.openFloatForm(module);
    return;
  }
  if (item.kind === "catalog") return deps.openCatalogFor(tab);
  const module = registry.find(item.id);
  if (!module) return;
  void tabActions().then(async (unit) => {
    const id = unit.addedSectionId(module, await unit.addWidgetToTab(module, tab, moduleName(module, deps.t)));
    if (id !== null) deps.scrollTo(id);
  });
}

export function choosePaletteItem(deps: PaletteChoiceDeps, palette: Palette | null, item: PaletteItem, how: "launch" | "pick"): void {
  const target = palette?.mode === "add" ? palette.targetTab : undefined;
  if (target !== undefined) return pickForTab(deps, item, target);
  if (how === "launch") return deps.launch(item.id);
  if (item.run) return item.run();
  if (item.kind === "catalog") return deps.openCatalog(item.id);
  deps.show(item.id);
}
