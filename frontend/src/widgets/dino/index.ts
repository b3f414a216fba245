import type { WidgetFolder } from "../folder";
import { dinoTexts } from "../games/texts";

export const widget: WidgetFolder = { id: "dino", loadBody: () => import("../games/DinoView"), texts: dinoTexts };
