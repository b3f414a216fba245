import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { captureService } from "./history";

export const widget: WidgetFolder = {
  id: "clipboard",
  loadBody: () => import("./ClipboardPanel"),
  loadTexts: (code) => folderTexts(code, "clipboard"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: { init: captureService },
};
