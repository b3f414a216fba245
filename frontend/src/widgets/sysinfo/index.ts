import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "sysinfo",
  loadBody: () => import("./SysinfoPanel"),
  loadTexts: (code) => folderTexts(code, "sysinfo"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
