import { useRef } from "react";
import { deviceStore } from "../../records";
import { registry } from "../../widgets";
import { mostRecentFirst, setIfFlag, tabOfWidget, userTabs } from "../../widgets/layout";
import { builtinTab, type SpaceName } from "../../widgets/spaces";
import { moduleLogger } from "../../log";
import type { DockNav } from "../panel-layout";
import { layoutStore } from "../stores";

// Shows a widget: its space and tab (revealing hidden ones), enabled and
// expanded, scrolled to; the palette and the settings sheet make way.

const log = moduleLogger("popover");

export interface GotoInput {
  docked: boolean;
  reveal: () => void;
  select: (tab: string) => void;
  closeSheets: () => void;
  setDockNav: (nav: DockNav) => void;
  scrollTo: (id: string) => void;
}

// A stable function that acts with the latest render's input.
export function useGotoWidget(input: GotoInput): (id: string) => void {
  const latest = useRef(input);
  latest.current = input;
  const stable = useRef((id: string) => gotoWidget(latest.current, id));
  return stable.current;
}

function gotoWidget(input: GotoInput, id: string): void {
  const module = registry.find(id);
  if (!module) {
    log.info(`salto ${id}: no hay ningún widget con ese id en esta plataforma`);
    return;
  }
  const current = layoutStore().get();
  const tab = tabOfWidget(current, module);
  const tabSpace = builtinTab(tab)?.space ?? userTabs(current).find((u) => u.name === tab)?.space;
  if ((current.hiddenTabs ?? []).includes(tab) || (tabSpace && (current.hiddenSpaces ?? []).includes(tabSpace))) input.reveal();
  void layoutStore().mutate((value) => ({
    ...value,
    disabledModules: setIfFlag(value.disabledModules, id, false),
    collapsedWidgets: setIfFlag(value.collapsedWidgets, id, false),
  }));
  void deviceStore().mutate((value) => ({
    ...value,
    ...(tabSpace ? { activeSpace: tabSpace } : {}),
    recentWidgets: mostRecentFirst(value.recentWidgets, id),
  }));
  input.select(tab);
  input.closeSheets();
  if (input.docked && tabSpace) input.setDockNav({ space: tabSpace as SpaceName, tab, listing: null });
  input.scrollTo(id);
}
