import { createStore, type StoreHandle } from "../../store";
import { DEFAULT_CALENDAR, type CalendarData } from "./model";

export const DATA_STORE = "calendar.data";

let data: StoreHandle<CalendarData> | null = null;

export function calendarStore(): StoreHandle<CalendarData> {
  data ??= createStore<CalendarData>(DATA_STORE, DEFAULT_CALENDAR);
  return data;
}
