import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "converter",
  loadBody: () => import("./ConverterView"),
  loadTexts: (code) => folderTexts(code, "converter"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
