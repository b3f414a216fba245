import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { FILEINFO_STORE } from "./store";

export const widget: WidgetFolder = {
  id: "fileinfo",
  loadBody: () => import("./FileInfoPanel"),
  loadTexts: (code) => folderTexts(code, "fileinfo"),
  loadActions: () => import("./actions").then((unit) => unit.fileInfoActions),
  module: { stores: [{ name: FILEINFO_STORE }] },
};
