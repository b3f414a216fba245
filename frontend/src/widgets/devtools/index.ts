import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { INPUTS_STORE } from "./store";

export const widget: WidgetFolder = {
  id: "devtools",
  loadBody: () => import("./DevToolsPanel"),
  loadTexts: (code) => folderTexts(code, "devtools"),
  loadActions: () => import("./actions").then((unit) => unit.devtoolsActions),
  // The inputs are its data; the open tab is only a view.
  module: { stores: [{ name: INPUTS_STORE }] },
};
