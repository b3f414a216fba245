import type { WidgetFolder } from "../folder";
import { startPomodoro } from "./service";

export const widget: WidgetFolder = {
  id: "pomodoro",
  loadBody: () => import("./PomodoroView"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("pomodoro")),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: { init: startPomodoro },
};
