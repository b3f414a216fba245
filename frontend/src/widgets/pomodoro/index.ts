import type { WidgetFolder } from "../folder";
import { agentActions } from "./actions";
import { startPomodoro } from "./service";
import { texts } from "./texts";

export const widget: WidgetFolder = { id: "pomodoro", loadBody: () => import("./PomodoroView"), texts, module: { init: startPomodoro, agentActions } };
