import type { AgentAction } from "../types";
import { calcStore, pageLanguage } from "./store";

// The widget's agent actions. Both are read-only and load the engine and
// the book only when called.

export interface CalcAgentAction extends AgentAction {
  inputSchema: {
    type: "object";
    properties: Record<string, { type: string; description: string }>;
    required: string[];
  };
  handler: (input: Record<string, unknown>) => Promise<unknown>;
}

async function withBook<T>(run: (agent: typeof import("./agent"), book: import("./model").Book) => T): Promise<T> {
  const [agent, model] = await Promise.all([import("./agent"), import("./model")]);
  const stored = await calcStore.load();
  return run(agent, model.migrate(stored, model.sheetBaseFor(pageLanguage())));
}

export const agentActions: CalcAgentAction[] = [
  {
    name: "calc_eval",
    description:
      'Evaluate a spreadsheet formula with the Trovane Math widget and return the result. Supports the usual arithmetic plus functions like SUM, AVERAGE, MIN, MAX, COUNT over ranges (e.g. "SUM(A1:A6) * 1.21"). Cell references resolve against the user\'s actual sheet, so you can compute over data they already typed. READ-ONLY: nothing is written to the grid. Returns { result } — or the strings "#ERR" (bad formula / unknown reference) and "#CIRC" (circular reference), in which case { error } names the cause (unknownSheet, unknownFunc, notANumber, emptyRange, notFinite, cycle, syntax) and { errorDetail } the sheet/function/cell involved.',
    inputSchema: {
      type: "object",
      properties: {
        expression: {
          type: "string",
          description: 'The formula, with or without a leading "=" (e.g. "2+2*3", "=SUM(A1:B4)"). Required.',
        },
        sheet: { type: "string", description: "Name of the sheet whose cells the references point at. Defaults to the active sheet." },
      },
      required: ["expression"],
    },
    handler: (input) => withBook((agent, book) => agent.calcEval(book, input)),
  },
  {
    name: "calc_get_sheet",
    description:
      "Read a sheet of the Trovane Math widget: every non-empty cell with its raw content and its computed value (a formula shows both). Use it to see the numbers the user is working with before computing something with calc_eval. READ-ONLY.",
    inputSchema: {
      type: "object",
      properties: { sheet: { type: "string", description: "Sheet name. Defaults to the active sheet." } },
      required: [],
    },
    handler: (input) => withBook((agent, book) => agent.calcGetSheet(book, input)),
  },
];
