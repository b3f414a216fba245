import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { es, en } from "./texts";

export const widget: WidgetFolder = {
  id: "actions",
  loadBody: () => import("./ActionsPanel"),
  texts: { es, en },
  loadTexts: (code) => folderTexts(code, "actions"),
  loadActions: () => import("./actions").then((unit) => unit.actionsAgentActions),
};
