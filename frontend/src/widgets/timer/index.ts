import type { WidgetFolder } from "../folder";
import TimerSummary from "./TimerSummary";

export const widget: WidgetFolder = {
  id: "timer",
  loadBody: () => import("./TimerView"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("timer")),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: { statusItem: { align: "right", Component: TimerSummary } },
};
