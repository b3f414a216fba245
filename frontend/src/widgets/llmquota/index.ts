import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "llmquota",
  loadBody: () => import("./LlmQuotaPanel"),
  loadTexts: (code) => folderTexts(code, "llmquota"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
