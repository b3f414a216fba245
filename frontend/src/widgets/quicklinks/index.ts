import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "quicklinks",
  loadBody: () => import("./QuickLinksPanel"),
  loadTexts: () => import("./texts").then((unit) => unit.texts),
  loadActions: () => import("./actions").then((unit) => unit.linkActions),
};
