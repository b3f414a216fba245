import type { WidgetFolder } from "../folder";
import { fileInfoActions } from "./actions";
import { FILEINFO_STORE } from "./store";
import { texts } from "./texts";

export const widget: WidgetFolder = {
  id: "fileinfo",
  loadBody: () => import("./FileInfoPanel"),
  texts,
  module: { agentActions: fileInfoActions, stores: [{ name: FILEINFO_STORE }] },
};
