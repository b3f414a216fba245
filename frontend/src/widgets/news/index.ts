import type { WidgetFolder } from "../folder";
import { describeError, moduleLogger } from "../../log";
import { lazyService } from "../lazy-service";

export const widget: WidgetFolder = {
  id: "news",
  texts: {
    es: { notif: { title: "News · {name}", body: { one: "1 novedad", other: "{n} novedades" } } },
    en: { notif: { title: "News · {name}", body: { one: "1 new item", other: "{n} new items" } } },
  },
  module: {
    init: lazyService(
      () => import("./watch-service").then((unit) => unit.startNewsWatchService),
      (error) => moduleLogger("newswatch").warn(`servicio: ${describeError(error)}`),
    ),
  },
};
