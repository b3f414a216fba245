import type { WidgetFolder } from "../folder";
import { TasksConfig, TasksStatus, tasksMenuActions } from "./parts";
import { startTasksService } from "./service";

export const widget: WidgetFolder = {
  id: "tasks",
  loadBody: () => import("./TasksPanel"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("tasks")),
  loadActions: () => import("./actions").then((unit) => unit.taskActions),
  module: {
    Config: TasksConfig,
    init: startTasksService,
    statusItem: { align: "left", Component: TasksStatus },
    menuActions: tasksMenuActions,
  },
};
