import type { WidgetFolder } from "../folder";
import { snakeTexts } from "../games/texts";

export const widget: WidgetFolder = { id: "snake", loadBody: () => import("../games/SnakeView"), texts: snakeTexts };
