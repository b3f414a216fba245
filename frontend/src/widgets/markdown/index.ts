import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "markdown",
  loadBody: () => import("./MarkdownView"),
  loadTexts: () => import("./texts").then((unit) => unit.texts),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
