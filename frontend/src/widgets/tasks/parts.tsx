import { ListChecks } from "../../ui/lucide";
import { useI18n } from "../../i18n";
import type { MenuContext, MenuEntry } from "../types";
import { clearCompleted, doneCount, pendingCount } from "./model";
import { tasksConfigStore, tasksStore } from "./service";

// The pieces the shell shows around the panel: the status item, the
// settings switch and the header menu's action.

export function TasksStatus() {
  const { t, tn } = useI18n();
  const pending = pendingCount(tasksStore().use().tasks);
  return (
    <span className="tasks-status">
      <ListChecks size={12} aria-hidden="true" /> {pending > 0 ? tn("tasks.pending", pending) : t("tasks.noPending")}
    </span>
  );
}

export function TasksConfig() {
  const { t } = useI18n();
  const { hideCompleted } = tasksConfigStore().use();
  return (
    <label className="settings-row">
      <input type="checkbox" checked={hideCompleted} onChange={(event) => void tasksConfigStore().set({ hideCompleted: event.target.checked })} />
      {t("tasks.hideCompleted")}
    </label>
  );
}

export function tasksMenuActions(context: MenuContext): MenuEntry[] {
  const completed = doneCount(tasksStore().get().tasks);
  if (completed === 0) return [];
  return [
    {
      key: "clearDone",
      label: context.tn("tasks.clearDone", completed),
      danger: true,
      onSelect: () => void tasksStore().mutate((data) => ({ ...data, tasks: clearCompleted(data.tasks) })),
    },
  ];
}
