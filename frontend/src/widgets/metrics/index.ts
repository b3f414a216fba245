import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "metrics",
  loadBody: () => import("./MetricsPanel"),
  loadTexts: (code) => folderTexts(code, "metrics"),
  module: {
    onInstanceRenamed: (from, to) => void import("./records").then((unit) => unit.onMetricsInstanceRenamed(from, to)).catch(() => undefined),
    onInstanceRemoved: (name) => void import("./records").then((unit) => unit.onMetricsInstanceRemoved(name)).catch(() => undefined),
  },
};
