import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { startAlarmsService } from "./service";

export const widget: WidgetFolder = {
  id: "alarms",
  loadBody: () => import("./AlarmsPanel"),
  loadTexts: (code) => folderTexts(code, "alarms"),
  loadActions: () => import("./actions").then((unit) => unit.alarmActions),
  module: { init: startAlarmsService },
};
