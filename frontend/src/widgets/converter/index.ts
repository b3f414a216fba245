import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "converter",
  loadBody: () => import("./ConverterView"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("converter")),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
