import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "dino",
  loadBody: () => import("../games/DinoView"),
  loadTexts: () => import("../folder-texts").then((all) => all.folderTexts("games", "dinoTexts")),
};
