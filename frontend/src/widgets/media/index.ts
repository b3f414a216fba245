import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { MediaConfig } from "./config";
import { MEDIA_CONFIG_STORE, MEDIA_DATA_STORE, MEDIA_VIEW_STORE } from "./store";

export const widget: WidgetFolder = {
  id: "media",
  loadBody: () => import("./MediaPanel"),
  loadWindow: () => import("./MediaWindow"),
  loadTexts: (code) => folderTexts(code, "media"),
  module: { Config: MediaConfig, stores: [{ name: MEDIA_DATA_STORE }, { name: MEDIA_VIEW_STORE }, { name: MEDIA_CONFIG_STORE }] },
};
