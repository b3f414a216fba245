import { now } from "../../lib/clock";
import { createStore, type StoreHandle } from "../../store";
import { callWidget, moduleStatus } from "../agent";
import { currentTranslator, preloadLanguage } from "../../i18n";
import { DEFAULT_BOOK, translatedTemplates, type Book, type TemplateSet } from "./model";
import type { AlarmCalls, BookWriter } from "./reminders";

export const DATA_STORE = "checklists.data";

let data: StoreHandle<Book> | null = null;

export function bookStore(): StoreHandle<Book> {
  data ??= createStore<Book>(DATA_STORE, DEFAULT_BOOK);
  return data;
}

export const bookWriter: BookWriter = { mutate: (change) => bookStore().mutate(change) };

// The templates the panel offers, for the agent actions too: the texts of the
// saved language, once its tables are here.
export async function interfaceTemplates(): Promise<TemplateSet> {
  await preloadLanguage();
  return translatedTemplates(currentTranslator().t);
}

export const alarmCalls: AlarmCalls = { call: (action, input) => callWidget("alarms", action, input) };

export type AlarmsAvailability = "ok" | "missing" | "off";

export async function alarmsAvailability(): Promise<AlarmsAvailability> {
  const status = await moduleStatus("alarms");
  if (!status.installed || (!status.pendingLoad && !status.actions.includes("alarms_add"))) return "missing";
  return status.enabled ? "ok" : "off";
}

export const clockNow = (): number => now();
