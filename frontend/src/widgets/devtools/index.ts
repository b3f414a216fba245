import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "devtools",
  loadBody: () => import("./DevToolsPanel"),
  loadTexts: (code) => folderTexts(code, "devtools"),
  loadActions: () => import("./actions").then((unit) => unit.devtoolsActions),
};
