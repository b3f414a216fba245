import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";

export const widget: WidgetFolder = {
  id: "checklists",
  loadBody: () => import("./ChecklistsPanel"),
  loadTexts: (code) => folderTexts(code, "checklists"),
  loadActions: () =>
    Promise.all([import("./actions"), import("./store")]).then(([actions, store]) =>
      actions.makeChecklistActions({
        store: { mutate: store.bookWriter.mutate, load: () => store.bookStore().load() },
        alarms: store.alarmCalls,
        now: store.clockNow,
        newId: () => crypto.randomUUID(),
        templates: store.interfaceTemplates,
      }),
    ),
};
