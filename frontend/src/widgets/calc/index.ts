import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { CalcHeaderActions } from "./header";

export const widget: WidgetFolder = {
  id: "calc",
  loadBody: () => import("./CalcPanel"),
  loadTexts: (code) => folderTexts(code, "calc"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: { HeaderActions: CalcHeaderActions },
};
