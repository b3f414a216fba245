import { createStore, type StoreHandle } from "../../store";
import type { FirstrunRecord } from "./model";
import type { LegalRecord } from "./gate";

// The two records of the first start; apart from the onboarding view, which
// loads only when it shows.

let legal: StoreHandle<LegalRecord> | null = null;
let firstrun: StoreHandle<FirstrunRecord> | null = null;

export function legalStore(): StoreHandle<LegalRecord> {
  legal ??= createStore<LegalRecord>("legal", {}, { scope: "global" });
  return legal;
}

export function firstrunStore(): StoreHandle<FirstrunRecord> {
  firstrun ??= createStore<FirstrunRecord>("firstrun", {}, { scope: "global" });
  return firstrun;
}
