import type { ComponentType } from "react";
import type { Locale, TextTable } from "../i18n";
import type { AgentAction, WidgetBodyProps, WidgetModule } from "./types";

// What a widget's folder (widgets/<id>/index.ts) contributes to its row of
// the built-in list, exported as `widget`. Whatever it leaves out keeps the
// row's placeholder: a real widget replaces its placeholder by adding its
// folder, and touches no other file.
export interface WidgetFolder {
  id: string;
  // The body of a lazy row, loaded on demand as its own chunk.
  loadBody?: () => Promise<{ default: ComponentType<WidgetBodyProps> }>;
  // The body of the widget's own window, when it differs from its panel.
  loadWindow?: () => Promise<{ default: ComponentType<WidgetBodyProps> }>;
  // The body of an eager row.
  Body?: ComponentType<WidgetBodyProps>;
  // The widget's own es/en texts, merged over the row's names, and any
  // other language it brings.
  texts?: WidgetTexts;
  // The same, one language at a time (undefined for a language it does not
  // translate), kept in chunks of their own that the window loads with its
  // language's tables, before the first frame.
  loadTexts?: (code: Locale) => Promise<TextTable | undefined>;
  // The widget's agent actions, loaded the first time a call or a list of
  // actions needs them.
  loadActions?: () => Promise<AgentAction[]>;
  // Record fields beyond the row's (its Config view, status item, service, …).
  module?: Partial<Omit<WidgetModule, "id" | "Component">>;
}

export type WidgetTexts = { es: TextTable; en: TextTable } & Partial<Record<Locale, TextTable>>;

// The folders found beside this file.
export function widgetFolders(): WidgetFolder[] {
  const units = import.meta.glob<{ widget: WidgetFolder }>("./*/index.ts", { eager: true });
  return Object.values(units).map((unit) => unit.widget);
}
