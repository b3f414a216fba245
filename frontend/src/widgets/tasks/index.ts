import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { TasksConfig, TasksStatus, tasksMenuActions } from "./parts";
import { startTasksService } from "./service";

export const widget: WidgetFolder = {
  id: "tasks",
  loadBody: () => import("./TasksPanel"),
  loadTexts: (code) => folderTexts(code, "tasks"),
  loadActions: () => import("./actions").then((unit) => unit.taskActions),
  module: {
    Config: TasksConfig,
    init: startTasksService,
    statusItem: { align: "left", Component: TasksStatus },
    menuActions: tasksMenuActions,
  },
};
