import { describeError, moduleLogger } from "../../log";
import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { lazyPart, lazyService } from "../lazy-service";

export const widget: WidgetFolder = {
  id: "sitemon",
  loadBody: () => import("./SiteMonPanel"),
  loadTexts: (code) => folderTexts(code, "sitemon"),
  module: {
    Config: lazyPart(() => import("./SiteMonConfig").then((unit) => unit.default)),
    init: lazyService(
      () => import("./service").then((unit) => unit.startSiteMonService),
      (error) => moduleLogger("sitemon").warn(`servicio: ${describeError(error)}`),
    ),
  },
};
