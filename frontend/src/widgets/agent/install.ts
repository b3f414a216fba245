import type { WidgetCallDeps } from "./call";

// What the window's widget calls are made of, set at boot. The calls' code
// is a chunk of its own (widgets/agent.ts), loaded with the first call.
let installed: WidgetCallDeps | null = null;

export function installWidgetCalls(deps: WidgetCallDeps): void {
  installed = deps;
}

export const installedWidgetCalls = (): WidgetCallDeps | null => installed;

// The invalid-input refusal in the language of the translator `t`.
export function translatedMissingArguments(
  t: (key: string, values: Record<string, string>) => string,
  id: string,
  action: string,
  missing: readonly string[],
): string {
  return t("callWidget.missingArguments", { call: `${id}.${action}`, missing: missing.join(", ") });
}
