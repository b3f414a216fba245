import type { WidgetCallDeps } from "./call";

// What the window's widget calls are made of, set at boot. The calls' code
// is a chunk of its own (widgets/agent.ts), loaded with the first call.
let installed: WidgetCallDeps | null = null;

export function installWidgetCalls(deps: WidgetCallDeps): void {
  installed = deps;
}

export const installedWidgetCalls = (): WidgetCallDeps | null => installed;
