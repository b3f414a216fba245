import type { WidgetFolder } from "../folder";

// Its texts live in the frame's tables, in every language.
export const widget: WidgetFolder = {
  id: "sysinfo",
  loadBody: () => import("./SysinfoPanel"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
};
