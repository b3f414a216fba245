import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "markdown",
  loadBody: () => import("./MarkdownView"),
  loadTexts: (code) => folderTexts(code, "markdown"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
