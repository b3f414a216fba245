import { createStore, onProfileChange, type StoreHandle } from "../../store";
import { DEFAULT_DATA, normalizeData, type ApiToolData } from "./model";

export const DATA_STORE = "apitool.data";

let data: StoreHandle<ApiToolData> | null = null;

export function apiToolStore(): StoreHandle<ApiToolData> {
  data ??= createStore<ApiToolData>(DATA_STORE, DEFAULT_DATA);
  return data;
}

// Every change is one atomic update that starts from the normalised data.
export function mutateApiTool(change: (data: ApiToolData) => ApiToolData): Promise<void> {
  return apiToolStore().mutate((current) => change(normalizeData(current)));
}

export async function loadApiTool(): Promise<ApiToolData> {
  return normalizeData(await apiToolStore().load());
}

// The values of the templates' variables: in memory only, shared by every
// request, forgotten when the profile changes.
const sessionValues = new Map<string, string>();
let watching = false;

export function sessionValuesOf(): ReadonlyMap<string, string> {
  if (!watching) {
    watching = true;
    onProfileChange(() => sessionValues.clear());
  }
  return sessionValues;
}

export function setSessionValues(values: Readonly<Record<string, string>>): void {
  sessionValuesOf();
  for (const [name, value] of Object.entries(values)) sessionValues.set(name, value);
}
