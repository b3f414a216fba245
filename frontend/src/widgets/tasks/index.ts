import type { WidgetFolder } from "../folder";
import { taskActions } from "./actions";
import { TasksConfig, TasksStatus, tasksMenuActions } from "./parts";
import { startTasksService } from "./service";
import { texts } from "./texts";

export const widget: WidgetFolder = {
  id: "tasks",
  loadBody: () => import("./TasksPanel"),
  texts,
  module: {
    Config: TasksConfig,
    init: startTasksService,
    statusItem: { align: "left", Component: TasksStatus },
    menuActions: tasksMenuActions,
    agentActions: taskActions,
  },
};
