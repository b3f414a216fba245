import { ClipboardCheck } from "../../ui/lucide";
import { useI18n } from "../../i18n";
import { todoSections } from "./model";
import { currentTodo, today, todoStore } from "./store";

// The status item: today's urgent count.
export function TodoStatus() {
  const { t, tn } = useI18n();
  const day = today();
  const urgent = todoSections(currentTodo(todoStore().use(), day), day).urgent.length;
  return (
    <span className="todo-status">
      <ClipboardCheck size={12} aria-hidden="true" /> {urgent > 0 ? tn("todo.pending", urgent) : t("todo.noUrgent")}
    </span>
  );
}
