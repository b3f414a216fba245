import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { describeError, moduleLogger } from "../../log";
import { lazyService } from "../lazy-service";

export const widget: WidgetFolder = {
  id: "pomodoro",
  loadBody: () => import("./PomodoroView"),
  loadTexts: (code) => folderTexts(code, "pomodoro"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: {
    init: lazyService(
      () => import("./service").then((unit) => unit.startPomodoro),
      (error) => moduleLogger("pomodoro").warn(`servicio: ${describeError(error)}`),
    ),
  },
};
