import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { lazyPart } from "../lazy-service";

export const widget: WidgetFolder = {
  id: "library",
  loadBody: () => import("./LibraryPanel"),
  loadWindow: () => import("./LibraryWindow"),
  loadTexts: (code) => folderTexts(code, "library"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: { HeaderActions: lazyPart(() => import("./LibraryPanel").then((unit) => unit.TreeButton)) },
};
