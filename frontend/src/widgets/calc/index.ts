import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import { CalcHeaderActions } from "./header";

export const widget: WidgetFolder = {
  id: "calc",
  loadBody: () => import("./CalcPanel"),
  loadTexts: (code) => folderTexts(code, "calc"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  // Its undo is its own (history.ts): the store history leaves the book
  // alone, and the widget menu undoes through it.
  module: { HeaderActions: CalcHeaderActions, undoable: false, loadUndo: () => import("./ops").then((unit) => unit.bookUndo) },
};
