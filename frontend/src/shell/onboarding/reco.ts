import { setIfFlag, type Layout } from "../../widgets/layout";

export interface RecoToggleDeps {
  mutateLayout(change: (layout: Layout) => Layout): Promise<void>;
  // Installs the widget from the catalog; it loads in this window.
  install(): Promise<void>;
}

// A recommendation switched on or off. An installed widget is enabled or
// disabled in the layout; one not installed is installed when switched on
// and then enabled, and switching it off does nothing. Answers whether the
// widget is installed afterwards; an install's failure is the caller's.
export async function toggleRecommendation(deps: RecoToggleDeps, id: string, installed: boolean, on: boolean): Promise<boolean> {
  if (!installed) {
    if (!on) return false;
    await deps.install();
  }
  await deps.mutateLayout((layout) => ({ ...layout, disabledModules: setIfFlag(layout.disabledModules, id, !on) }));
  return true;
}
