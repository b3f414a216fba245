import type { WidgetFolder } from "../folder";
import { devtoolsActions } from "./actions";
import { INPUTS_STORE } from "./store";
import { texts } from "./texts";

export const widget: WidgetFolder = {
  id: "devtools",
  loadBody: () => import("./DevToolsPanel"),
  texts,
  // The inputs are its data; the open tab is only a view.
  module: { agentActions: devtoolsActions, stores: [{ name: INPUTS_STORE }] },
};
