import type { WidgetTexts } from "./folder";

// Every widget folder's texts.ts in one chunk: the window loads it once,
// beside its language's tables, rather than one chunk per widget.
const units = import.meta.glob<Record<string, WidgetTexts>>("./*/texts.ts", { eager: true });

// The bundle `name` of the folder's texts.ts.
export function folderTexts(folder: string, name = "texts"): WidgetTexts {
  const texts = units[`./${folder}/texts.ts`]?.[name];
  if (texts === undefined) throw new Error(`no texts "${name}" in widgets/${folder}/texts.ts`);
  return texts;
}
