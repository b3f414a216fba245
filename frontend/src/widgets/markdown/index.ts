import type { WidgetFolder } from "../folder";
import { agentActions } from "./actions";
import { texts } from "./texts";

export const widget: WidgetFolder = { id: "markdown", loadBody: () => import("./MarkdownView"), texts, module: { agentActions } };
