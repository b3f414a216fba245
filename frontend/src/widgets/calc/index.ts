import type { WidgetFolder } from "../folder";
import { CalcHeaderActions } from "./header";

export const widget: WidgetFolder = {
  id: "calc",
  loadBody: () => import("./CalcPanel"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("calc")),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: { HeaderActions: CalcHeaderActions },
};
