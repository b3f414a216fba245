import { createStore } from "../../store";

export interface ConverterData {
  version: number;
  category: string;
  from: string;
  to: string;
}

export const converterStore = createStore<ConverterData>("converter.data", { version: 1, category: "length", from: "m", to: "ft" });
