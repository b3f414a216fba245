import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "snake",
  loadBody: () => import("../games/SnakeView"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("games", "snakeTexts")),
};
