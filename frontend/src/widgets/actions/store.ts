import { createStore, type StoreHandle } from "../../store";
import { ACTIONS_DEFAULTS, HISTORY_DEFAULTS, withoutOutput, type ActionsData, type ActionsHistory } from "./model";

let data: StoreHandle<ActionsData> | null = null;
let history: StoreHandle<ActionsHistory> | null = null;

export function actionsStore(): StoreHandle<ActionsData> {
  data ??= createStore<ActionsData>("actions", ACTIONS_DEFAULTS);
  return data;
}

export function historyStore(): StoreHandle<ActionsHistory> {
  history ??= createStore<ActionsHistory>("actions.history", HISTORY_DEFAULTS);
  return history;
}

// Off also removes what is already stored.
export async function setKeepOutput(on: boolean): Promise<void> {
  await actionsStore().set({ keepOutput: on });
  if (!on) await historyStore().mutate(withoutOutput);
}

export function clearHistory(): Promise<void> {
  return historyStore().set({ version: 1, entries: [] });
}
