import { errorText } from "../../log";
import type { Layout } from "../../widgets/layout";
import { spacesToHide, TERMS_VERSION, withAnswers, personaOf, type Answers, type FirstrunRecord, type LegalRecord, type Trigger } from "./model";

export const PLUGINS_LIST_LIMIT_MS = 5000;

export interface FinishDeps {
  writeLegal(record: LegalRecord): Promise<void>;
  // Ids of the installed plugins.
  pluginsList(): Promise<string[]>;
  mutateLayout(change: (layout: Layout) => Layout): Promise<void>;
  setTelemetry(enabled: boolean): Promise<void>;
  mutateFirstrun(change: (record: FirstrunRecord) => FirstrunRecord): Promise<void>;
  applyAutostart(enabled: boolean): Promise<void>;
  nowIso(): string;
  locale: string;
  log: { info(message: string): void; warn(message: string): void };
}

export interface FinishOptions {
  trigger: Trigger;
  answers: Answers;
  // The start-at-login box was offered.
  startupShown: boolean;
}

export function withinLimit<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("timed out")), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

// Answers true when the flow is complete; false keeps it on its last step
// with the save error.
export async function finishOnboarding({ trigger, answers, startupShown }: FinishOptions, deps: FinishDeps): Promise<boolean> {
  if (trigger !== "reopen") {
    try {
      await deps.writeLegal({ version: 1, acceptedVersion: TERMS_VERSION, acceptedAt: deps.nowIso(), acceptedLocale: deps.locale === "es" ? "es" : "en" });
    } catch (error) {
      deps.log.warn(`acceptTerms failed, keeping gate open: ${errorText(error)}`);
      return false;
    }
  }
  if (trigger === "terms-update") return true;
  try {
    if (trigger === "reopen") {
      try {
        const plugins = new Set(await withinLimit(deps.pluginsList(), PLUGINS_LIST_LIMIT_MS));
        await deps.mutateLayout((layout) => ({ ...layout, disabledModules: (layout.disabledModules ?? []).filter((id) => plugins.has(id)) }));
      } catch {
        deps.log.warn("pluginsList failed/timed out; skipped built-in re-enable");
      }
    }
    if (trigger === "first-run" && answers.startSmall) {
      const hide = spacesToHide(personaOf(answers.persona));
      if (hide.length > 0) {
        await deps.mutateLayout((layout) => ({ ...layout, hiddenSpaces: [...new Set([...(layout.hiddenSpaces ?? []), ...hide])] }));
        deps.log.info(`arrancar chico: ${hide.length} space(s) ocultos para la persona ${answers.persona}`);
      }
    }
    await deps.setTelemetry(answers.analytics);
    await deps.mutateFirstrun((record) => withAnswers(record, answers, deps.nowIso()));
    if (trigger === "first-run" && startupShown) {
      await deps.applyAutostart(answers.startup).catch((error: unknown) => deps.log.warn(`autostart apply failed: ${errorText(error)}`));
    }
    return true;
  } catch (error) {
    deps.log.warn(`onboarding finish failed: ${errorText(error)}`);
    return false;
  }
}
