import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "calendar",
  loadBody: () => import("./CalendarPanel"),
  loadTexts: (code) => folderTexts(code, "calendar"),
  loadActions: () => import("./actions").then((unit) => unit.makeCalendarActions()),
};
