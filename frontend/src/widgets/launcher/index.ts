import { lazy } from "react";
import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { lazyPart, lazyService } from "../lazy-service";
import { es, en } from "./texts";

// The panel is a chunk of its own, drawn once the launcher is shown.
const LauncherBody = lazy(() => import("./LauncherPanel"));

export const widget: WidgetFolder = {
  id: "launcher",
  Body: LauncherBody,
  texts: { es, en },
  loadTexts: (code) => folderTexts(code, "launcher"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: {
    // The hold of the previous run comes back while the launcher is enabled.
    init: lazyService(
      () => import("./client").then((unit) => () => void unit.keepAwakeClient().restore()),
      () => undefined,
    ),
    statusItem: { align: "right", Component: lazyPart(() => import("./StatusItem").then((unit) => unit.default)) },
  },
};
