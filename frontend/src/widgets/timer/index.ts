import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { lazyPart } from "../lazy-service";

export const widget: WidgetFolder = {
  id: "timer",
  loadBody: () => import("./TimerView"),
  loadTexts: (code) => folderTexts(code, "timer"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  // The summary draws nothing until the timers are read: it comes after the first frame.
  module: { statusItem: { align: "right", Component: lazyPart(() => import("./TimerSummary").then((unit) => unit.default)) } },
};
