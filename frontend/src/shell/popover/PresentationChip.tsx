import { Presentation } from "../../ui/lucide";
import { useState } from "react";
import { setPresentationMode } from "../../commands/presentation";
import { useI18n } from "../../i18n";
import { describeError, moduleLogger } from "../../log";
import { presentationBadge, presentationClient, usePresentation } from "../presentation";

const log = moduleLogger("presentation");

// The status bar's presenting badge, shown while the mode is on: in manual
// mode a button that turns it off, otherwise a label whose tooltip says why
// the mode is on.
export function PresentationChip() {
  const { t } = useI18n();
  const state = usePresentation();
  const [busy, setBusy] = useState(false);
  const badge = presentationBadge(state);
  if (badge === null) return null;

  if (badge !== "manual") {
    return (
      <span
        className="chip chip-on"
        data-presentation={badge}
        title={t(badge === "defer" ? "settings.presentation.badgeDeferTitle" : "settings.presentation.badgeAutoTitle")}
      >
        <Presentation size={12} aria-hidden="true" />
        {t("settings.presentation.badge")}
      </span>
    );
  }

  const turnOff = () => {
    setBusy(true);
    setPresentationMode(false)
      .catch((error: unknown) => {
        log.warn(`set_presentation_mode(false): ${describeError(error)}`);
        return presentationClient().refresh();
      })
      .finally(() => setBusy(false));
  };
  return (
    <button
      type="button"
      className="chip chip-on"
      data-presentation="manual"
      title={t("settings.presentation.badgeManualTitle")}
      disabled={busy}
      onClick={turnOff}
    >
      <Presentation size={12} aria-hidden="true" />
      {t("settings.presentation.badge")}
    </button>
  );
}
