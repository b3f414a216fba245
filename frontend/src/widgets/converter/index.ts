import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "converter",
  loadBody: () => import("./ConverterView"),
  loadTexts: () => import("./texts").then((unit) => unit.texts),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
