import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "timer",
  loadBody: () => import("./TimerView"),
  loadTexts: (code) => folderTexts(code, "timer"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
