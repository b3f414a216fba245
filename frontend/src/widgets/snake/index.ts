import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "snake",
  loadBody: () => import("../games/SnakeView"),
  loadTexts: (code) => folderTexts(code, "games", "snake"),
};
