import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { startPomodoro } from "./service";

export const widget: WidgetFolder = {
  id: "pomodoro",
  loadBody: () => import("./PomodoroView"),
  loadTexts: (code) => folderTexts(code, "pomodoro"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: { init: startPomodoro },
};
