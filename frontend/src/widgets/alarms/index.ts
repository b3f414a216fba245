import type { WidgetFolder } from "../folder";
import { startAlarmsService } from "./service";

export const widget: WidgetFolder = {
  id: "alarms",
  loadBody: () => import("./AlarmsPanel"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("alarms")),
  loadActions: () => import("./actions").then((unit) => unit.alarmActions),
  module: { init: startAlarmsService },
};
