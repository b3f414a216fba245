import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "snake",
  loadBody: () => import("../games/SnakeView"),
  loadTexts: () => import("../games/texts").then((unit) => unit.snakeTexts),
};
