import type { WidgetModule } from "./types";

// A widget that keeps one profile store and one global store.
export const backupFixture: WidgetModule = {
  id: "fixture",
  name: "Fixture",
  icon: () => null,
  category: "quick",
  Component: () => null,
  stores: [{ name: "fixture.data" }, { name: "fixture.prefs", scope: "global" }],
};
