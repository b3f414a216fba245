import { useI18n } from "../../i18n";
import { cycleTipKey, nextMode, type PanelMode } from "../panel-layout";

export interface LogoProps {
  mode: PanelMode;
  available: readonly PanelMode[];
  onCycle: () => void;
}

// The logo mark; a button that cycles the layout when another one is available.
export function Logo({ mode, available, onCycle }: LogoProps) {
  const { t } = useI18n();
  if (available.length < 2) {
    return (
      <span className="logo" aria-label={t("app.appName")}>
        ◆
      </span>
    );
  }
  const target = nextMode(mode, available);
  return (
    <button
      type="button"
      className="logo logo-button"
      title={t(cycleTipKey(target))}
      aria-label={t(cycleTipKey(target))}
      data-layout-cycle={target}
      onClick={onCycle}
    >
      ◆
    </button>
  );
}
