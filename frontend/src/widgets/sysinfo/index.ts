import type { WidgetFolder } from "../folder";
import { agentActions } from "./actions";

// Its texts live in the frame's tables, in every language.
export const widget: WidgetFolder = {
  id: "sysinfo",
  loadBody: () => import("./SysinfoPanel"),
  module: { agentActions },
};
