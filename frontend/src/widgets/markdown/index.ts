import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "markdown",
  loadBody: () => import("./MarkdownView"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("markdown")),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
