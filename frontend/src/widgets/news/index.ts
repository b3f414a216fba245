import type { WidgetFolder } from "../folder";
import { folderTexts } from "../folder-texts";
import { describeError, moduleLogger } from "../../log";
import { lazyService } from "../lazy-service";

export const widget: WidgetFolder = {
  id: "news",
  loadBody: () => import("./NewsPanel"),
  // The notices' texts come with the first frame: the background service needs them without the panel.
  texts: {
    es: { notif: { title: "News · {name}", body: { one: "1 novedad", other: "{n} novedades" } } },
    en: { notif: { title: "News · {name}", body: { one: "1 new item", other: "{n} new items" } } },
  },
  loadTexts: (code) => folderTexts(code, "news"),
  module: {
    init: lazyService(
      () => import("./watch-service").then((unit) => unit.startNewsWatchService),
      (error) => moduleLogger("newswatch").warn(`servicio: ${describeError(error)}`),
    ),
    onInstanceRenamed: (from, to) => void import("./feed-provision").then((unit) => unit.onNewsInstanceRenamed(from, to)).catch(() => undefined),
    onInstanceRemoved: (name) => void import("./feed-provision").then((unit) => unit.onNewsInstanceRemoved(name)).catch(() => undefined),
  },
};
