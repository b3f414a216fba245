import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "quicklinks",
  loadBody: () => import("./QuickLinksPanel"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("quicklinks")),
  loadActions: () => import("./actions").then((unit) => unit.linkActions),
};
