import { describeError, moduleLogger } from "../../log";
import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { lazyPart, lazyService } from "../lazy-service";

// The task list's code (its stores, engine and service) is chunks of its
// own; the status item draws after the window's first frame.
const parts = () => import("./parts");

export const widget: WidgetFolder = {
  id: "tasks",
  loadBody: () => import("./TasksPanel"),
  loadTexts: (code) => folderTexts(code, "tasks"),
  loadActions: () => import("./actions").then((unit) => unit.taskActions),
  module: {
    Config: lazyPart(() => parts().then((unit) => unit.TasksConfig)),
    init: lazyService(
      () => import("./service").then((unit) => unit.startTasksService),
      (error) => moduleLogger("tasks").warn(`servicio: ${describeError(error)}`),
    ),
    statusItem: { align: "left", Component: lazyPart(() => parts().then((unit) => unit.TasksStatus)) },
    loadMenuActions: () => parts().then((unit) => unit.tasksMenuActions),
  },
};
