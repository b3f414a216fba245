import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "apitool",
  loadBody: () => import("./ApiToolPanel"),
  loadTexts: (code) => folderTexts(code, "apitool"),
  loadActions: () => import("./actions").then((unit) => unit.apiToolActions),
};
