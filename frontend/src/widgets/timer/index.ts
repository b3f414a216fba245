import type { WidgetFolder } from "../folder";
import { agentActions } from "./actions";
import TimerSummary from "./TimerSummary";
import { texts } from "./texts";

export const widget: WidgetFolder = {
  id: "timer",
  loadBody: () => import("./TimerView"),
  texts,
  module: { agentActions, statusItem: { align: "right", Component: TimerSummary } },
};
