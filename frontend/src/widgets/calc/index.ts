import type { WidgetFolder } from "../folder";
import { agentActions } from "./actions";
import { CalcHeaderActions } from "./header";
import { texts } from "./texts";

export const widget: WidgetFolder = {
  id: "calc",
  loadBody: () => import("./CalcPanel"),
  texts,
  module: { HeaderActions: CalcHeaderActions, agentActions },
};
