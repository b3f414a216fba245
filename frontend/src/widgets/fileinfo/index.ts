import type { WidgetFolder } from "../folder";
import { FILEINFO_STORE } from "./store";

export const widget: WidgetFolder = {
  id: "fileinfo",
  loadBody: () => import("./FileInfoPanel"),
  loadTexts: () => import("./texts").then((unit) => unit.texts),
  loadActions: () => import("./actions").then((unit) => unit.fileInfoActions),
  module: { stores: [{ name: FILEINFO_STORE }] },
};
