import type { WidgetFolder } from "../folder";
import { makeChecklistActions } from "./actions";
import { alarmCalls, bookStore, bookWriter, clockNow } from "./store";
import { texts } from "./texts";

const checklistActions = makeChecklistActions({
  store: { mutate: bookWriter.mutate, load: () => bookStore().load() },
  alarms: alarmCalls,
  now: clockNow,
  newId: () => crypto.randomUUID(),
});

export const widget: WidgetFolder = {
  id: "checklists",
  loadBody: () => import("./ChecklistsPanel"),
  texts,
  module: { agentActions: checklistActions },
};
