import { useEffect, useState } from "react";
import { takeLastCrash, type CrashReport } from "../../commands/shell";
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

// The previous session's crash until the notice is dismissed.
export function useLastCrash(): [CrashReport | null, () => void] {
  const [report, setReport] = useState<CrashReport | null>(null);
  const [dismissed, setDismissed] = useState(false);
  useEffect(() => {
    let live = true;
    void lastCrashOnce().then((answer) => {
      if (live) setReport(answer);
    });
    return () => {
      live = false;
    };
  }, []);
  return [dismissed ? null : report, () => setDismissed(true)];
}
