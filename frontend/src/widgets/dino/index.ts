import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "dino",
  loadBody: () => import("../games/DinoView"),
  loadTexts: () => import("../games/texts").then((unit) => unit.dinoTexts),
};
