import type { WidgetFolder } from "../folder";
import { CalcHeaderActions } from "./header";

export const widget: WidgetFolder = {
  id: "calc",
  loadBody: () => import("./CalcPanel"),
  loadTexts: () => import("./texts").then((unit) => unit.texts),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: { HeaderActions: CalcHeaderActions },
};
