import { describeError, moduleLogger } from "../../log";
import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { lazyPart, lazyService } from "../lazy-service";

export const widget: WidgetFolder = {
  id: "todo",
  loadBody: () => import("./TodoPanel"),
  loadTexts: (code) => folderTexts(code, "todo"),
  loadActions: () => import("./actions").then((unit) => unit.makeTodoActions()),
  module: {
    init: lazyService(
      () => import("./service").then((unit) => unit.todoService),
      (error) => moduleLogger("todo").warn(`servicio: ${describeError(error)}`),
    ),
    statusItem: { align: "left", Component: lazyPart(() => import("./parts").then((unit) => unit.TodoStatus)) },
  },
};
