import type { WidgetFolder } from "../folder";
import { startAlarmsService } from "./service";

export const widget: WidgetFolder = {
  id: "alarms",
  loadBody: () => import("./AlarmsPanel"),
  loadTexts: () => import("./texts").then((unit) => unit.texts),
  loadActions: () => import("./actions").then((unit) => unit.alarmActions),
  module: { init: startAlarmsService },
};
