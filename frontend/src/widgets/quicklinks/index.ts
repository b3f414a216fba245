import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "quicklinks",
  loadBody: () => import("./QuickLinksPanel"),
  loadTexts: (code) => folderTexts(code, "quicklinks"),
  loadActions: () => import("./actions").then((unit) => unit.linkActions),
};
