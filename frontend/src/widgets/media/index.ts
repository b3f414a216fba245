import type { WidgetFolder } from "../folder";
import { MediaConfig } from "./config";
import { MEDIA_CONFIG_STORE, MEDIA_DATA_STORE, MEDIA_VIEW_STORE } from "./store";

export const widget: WidgetFolder = {
  id: "media",
  loadBody: () => import("./MediaPanel"),
  loadWindow: () => import("./MediaWindow"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("media")),
  module: { Config: MediaConfig, stores: [{ name: MEDIA_DATA_STORE }, { name: MEDIA_VIEW_STORE }, { name: MEDIA_CONFIG_STORE }] },
};
