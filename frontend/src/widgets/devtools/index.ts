import type { WidgetFolder } from "../folder";
import { devtoolsActions } from "./actions";
import { texts } from "./texts";

export const widget: WidgetFolder = {
  id: "devtools",
  loadBody: () => import("./DevToolsPanel"),
  texts,
  module: { agentActions: devtoolsActions },
};
