import type { WidgetFolder } from "../folder";
import { MEDIA_CONFIG_STORE, MEDIA_DATA_STORE } from "./store";
import { texts } from "./texts";

export const widget: WidgetFolder = {
  id: "media",
  loadBody: () => import("./MediaPanel"),
  texts,
  module: { stores: [{ name: MEDIA_DATA_STORE }, { name: MEDIA_CONFIG_STORE }] },
};
