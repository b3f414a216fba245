import { createStore, type StoreHandle } from "../../store";
import { DEFAULT_COUNTDOWN, type CountdownData } from "./model";

let data: StoreHandle<CountdownData> | null = null;

// The one handle of "countdown.data" in a window; the deep links write through it too.
export function countdownData(): StoreHandle<CountdownData> {
  data ??= createStore<CountdownData>("countdown.data", DEFAULT_COUNTDOWN);
  return data;
}
