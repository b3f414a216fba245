import type { WidgetFolder } from "../folder";
import { startPomodoro } from "./service";

export const widget: WidgetFolder = {
  id: "pomodoro",
  loadBody: () => import("./PomodoroView"),
  loadTexts: () => import("./texts").then((unit) => unit.texts),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: { init: startPomodoro },
};
