import type { WidgetFolder } from "../folder";
import { alarmActions } from "./actions";
import { startAlarmsService } from "./service";
import { texts } from "./texts";

export const widget: WidgetFolder = {
  id: "alarms",
  loadBody: () => import("./AlarmsPanel"),
  texts,
  module: { init: startAlarmsService, agentActions: alarmActions },
};
