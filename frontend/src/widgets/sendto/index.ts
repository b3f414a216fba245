import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "sendto",
  loadBody: () => import("./SendToPanel"),
  loadTexts: (code) => folderTexts(code, "sendto"),
  loadActions: () => import("./actions").then((unit) => unit.sendToActions),
};
