import type { AgentAction } from "../types";
import { convertForAgent, UNIT_LIST } from "./agent";
import { CATEGORY_IDS } from "./model";

// Read-only: nothing is stored.
export const agentActions: AgentAction[] = [
  {
    name: "converter_convert",
    description: `Convert a value between units with the Trovane unit converter. Eight categories: length, mass, temperature, volume, area, speed, data and time. Pass the unit symbols exactly as listed (case matters): ${UNIT_LIST}. The category is inferred from the two units ("C" and "F" are accepted for °C and °F); converting across categories (length to mass, say) is an error. Nothing is stored. Returns { value, from, to, category, result, formatted }.`,
    inputSchema: {
      type: "object",
      properties: {
        value: {
          type: ["number", "string"],
          description: 'The amount to convert. Prefer a JSON number; a text such as "1,500" is refused when it is ambiguous.',
        },
        from: { type: "string", description: 'Unit symbol to convert from, e.g. "km", "lb", "°C".' },
        to: { type: "string", description: 'Unit symbol to convert to, e.g. "mi", "kg", "°F".' },
        category: { type: "string", enum: [...CATEGORY_IDS], description: "Optional: the category both units belong to." },
      },
      required: ["value", "from", "to"],
    },
    handler: (input) => Promise.resolve().then(() => convertForAgent(input)),
  },
];
