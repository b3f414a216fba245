import type { WidgetFolder } from "../folder";
import { linkActions } from "./actions";
import { texts } from "./texts";

export const widget: WidgetFolder = {
  id: "quicklinks",
  loadBody: () => import("./QuickLinksPanel"),
  texts,
  module: { agentActions: linkActions },
};
