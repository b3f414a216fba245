import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { describeError, moduleLogger } from "../../log";
import { lazyService } from "../lazy-service";

export const widget: WidgetFolder = {
  id: "alarms",
  loadBody: () => import("./AlarmsPanel"),
  loadTexts: (code) => folderTexts(code, "alarms"),
  loadActions: () => import("./actions").then((unit) => unit.alarmActions),
  module: {
    init: lazyService(
      () => import("./service").then((unit) => unit.startAlarmsService),
      (error) => moduleLogger("alarms").warn(`servicio: ${describeError(error)}`),
    ),
  },
};
