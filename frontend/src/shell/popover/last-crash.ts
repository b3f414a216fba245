import { useEffect, useRef, useState } from "react";
import { openCrashWindow, takeLastCrash, type CrashReport } from "../../commands/shell";
import type { Translator } from "../../i18n";
import { firstFramePainted } from "../../lib/first-frame";
import { describeError, moduleLogger } from "../../log";

const log = moduleLogger("popover");

// take_last_crash empties the back end's record, so the page asks once and
// keeps the answer: a second run of the effect gets the same report. It asks
// after the first frame, which cannot show the answer anyway.
let asked: Promise<CrashReport | null> | null = null;

function lastCrashOnce(): Promise<CrashReport | null> {
  asked ??= firstFramePainted()
    .then(() => takeLastCrash())
    .catch((error: unknown) => {
      log.warn(`take_last_crash: ${describeError(error)}`);
      return null;
    });
  return asked;
}

export interface LastCrashInput {
  t: Translator["t"];
  // The panel's theme, "dark" or "light".
  theme: string;
  // Whether the panel's layout has been restored, and whether it is docked.
  layoutKnown: boolean;
  docked: boolean;
}

// The previous session's crash: over the panel until the notice is
// dismissed or, in the docked layout, where a card has no room, in the
// crash window instead; once that command answered the notice is
// forgotten, and a failure leaves nothing on screen.
export function useLastCrash({ t, theme, layoutKnown, docked }: LastCrashInput): [CrashReport | null, () => void] {
  const [report, setReport] = useState<CrashReport | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const opening = useRef(false);
  useEffect(() => {
    let live = true;
    void lastCrashOnce().then((answer) => {
      if (live) setReport(answer);
    });
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => {
    if (report === null || dismissed || !layoutKnown || !docked || opening.current) return;
    opening.current = true;
    const title = `${t(report.duringShutdown ? "crash.titleShutdown" : "crash.title")} — Quorvantel Trovane`;
    openCrashWindow(report, title, theme)
      .catch((error: unknown) => log.warn(`open_crash_window: ${describeError(error)}`))
      .finally(() => setDismissed(true));
  }, [report, dismissed, layoutKnown, docked, t, theme]);
  const shown = report !== null && !dismissed && layoutKnown && !docked;
  return [shown ? report : null, () => setDismissed(true)];
}
