import type { WidgetFolder } from "../folder";
import { agentActions } from "./actions";
import { texts } from "./texts";

export const widget: WidgetFolder = { id: "converter", loadBody: () => import("./ConverterView"), texts, module: { agentActions } };
