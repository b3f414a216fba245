import { dayOf } from "../../lib/dates";
import { now } from "../../lib/clock";
import { createStore, type StoreHandle } from "../../store";
import { DEFAULT_TODO, normalizeTodo, rollOver, type TodoRecord } from "./model";

// The list's store and its two ways in: every change goes through writeTodo,
// which rolls the record over to today before the operation runs.

export const DATA_STORE = "todo.data";

let data: StoreHandle<TodoRecord> | null = null;

export function todoStore(): StoreHandle<TodoRecord> {
  data ??= createStore<TodoRecord>(DATA_STORE, DEFAULT_TODO);
  return data;
}

export const today = (): string => dayOf(now());

export const currentTodo = (value: unknown, day = today()): TodoRecord => rollOver(normalizeTodo(value), day);

// Applies `operation` at the current time; its error rejects the write and
// leaves the store as it was. Answers what the operation answered.
export async function writeTodo<R = void>(operation: (record: TodoRecord, at: number) => { record: TodoRecord; result?: R } | TodoRecord): Promise<R> {
  const store = todoStore();
  await store.load();
  let result: R | undefined;
  let failure: unknown = null;
  await store.mutate((stored) => {
    const at = now();
    const normal = normalizeTodo(stored);
    const before = rollOver(normal, dayOf(at));
    try {
      const outcome = operation(before, at);
      const record = "version" in outcome ? outcome : outcome.record;
      if (!("version" in outcome)) result = outcome.result;
      return record === before && before === normal ? stored : record;
    } catch (error) {
      failure = error;
      return stored;
    }
  });
  if (failure !== null) throw failure;
  return result as R;
}

export async function readTodoForAgent(): Promise<TodoRecord> {
  const stored = await todoStore().load();
  const day = today();
  if (normalizeTodo(stored).day === day) return currentTodo(stored, day);
  await writeTodo((record) => record);
  return currentTodo(todoStore().get(), day);
}
