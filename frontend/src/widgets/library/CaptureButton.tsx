// The button that saves the clipboard's text as a snippet, with its outcome.
import { ClipboardPaste } from "../../ui/lucide";
import { useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { isPrivateSession } from "../../store";
import { captureClipboardToLibrary, captureMessageKey, captureMessageValues, isCaptureFailure, type CaptureContext, type CaptureOutcome } from "./capture";
import { useTimedFlag } from "./parts";

const MESSAGE_MS = 4_000;

export function CaptureButton(props: { context?: () => CaptureContext; onCaptured?: (outcome: CaptureOutcome) => void; variant?: "icon" | "wide" }) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [shown, setShown] = useTimedFlag<{ outcome: CaptureOutcome; serial: number }>(MESSAGE_MS);
  const running = useRef(false);
  if (isPrivateSession()) return null;
  const label = busy ? t("library.capture.reading") : t("library.capture.action");
  const run = async () => {
    if (running.current) return;
    running.current = true;
    setShown(null);
    setBusy(true);
    try {
      const outcome = await captureClipboardToLibrary(props.context?.());
      setShown({ outcome, serial: Date.now() });
      props.onCaptured?.(outcome);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  const failure = shown !== null && isCaptureFailure(shown.outcome);
  return (
    <span className={`lib-capture ${props.variant ?? "icon"}`}>
      <button
        type="button"
        className={props.variant === "wide" ? "button" : "icon-button round"}
        title={label}
        aria-label={label}
        aria-disabled={busy}
        onClick={() => void run()}
      >
        <ClipboardPaste size={14} aria-hidden="true" />
        {props.variant === "wide" && <span>{label}</span>}
      </button>
      {shown !== null && (
        <span className={`lib-message${failure ? " lib-error" : ""}`} role={failure ? "alert" : "status"} aria-live={failure ? "assertive" : "polite"}>
          {t(captureMessageKey(shown.outcome), captureMessageValues(shown.outcome))}
        </span>
      )}
    </span>
  );
}
