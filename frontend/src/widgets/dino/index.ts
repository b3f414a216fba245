import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "dino",
  loadBody: () => import("../games/DinoView"),
  loadTexts: (code) => folderTexts(code, "games", "dino"),
};
