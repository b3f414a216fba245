import { useState } from "react";
import { useI18n } from "../../i18n";
import { intervalParts, INTERVAL_MAX, INTERVAL_MIN, parseInterval } from "./model";
import { siteMonConfig } from "./store";

export function useIntervalText(): (minutes: number) => string {
  const { t } = useI18n();
  return (minutes) => {
    const { count, unit } = intervalParts(minutes);
    return `${count} ${t(unit === "hour" ? "sitemon.unitHour" : "sitemon.unitMin")}`;
  };
}

// The widget's settings: background watch, its interval and the recovery notice.
export default function SiteMonConfigForm() {
  const { t } = useI18n();
  const config = siteMonConfig().use();
  const [typed, setTyped] = useState<string | null>(null);
  const intervalText = useIntervalText();
  const text = typed ?? String(config.intervalMin);
  const valid = parseInterval(text);
  const commit = () => {
    if (valid !== null) void siteMonConfig().set({ intervalMin: valid });
    setTyped(null);
  };
  return (
    <div className="sitemon-config">
      <label className="sitemon-check">
        <input type="checkbox" checked={config.watch} onChange={(event) => void siteMonConfig().set({ watch: event.target.checked })} />
        {t("sitemon.cfgWatch")}
      </label>
      <p className="sitemon-help">{t("sitemon.cfgWatchHelp")}</p>
      {config.watch && (
        <>
          <label className="sitemon-interval">
            {t("sitemon.cfgInterval")}
            <input
              type="text"
              inputMode="numeric"
              aria-invalid={valid === null}
              value={text}
              onChange={(event) => setTyped(event.target.value)}
              onBlur={commit}
              onKeyDown={(event) => event.key === "Enter" && commit()}
            />
            <span>{intervalText(valid ?? config.intervalMin)}</span>
          </label>
          <p className="sitemon-help">{t("sitemon.cfgIntervalHelp", { min: INTERVAL_MIN, max: INTERVAL_MAX })}</p>
          <label className="sitemon-check">
            <input type="checkbox" checked={config.notifyRecovery} onChange={(event) => void siteMonConfig().set({ notifyRecovery: event.target.checked })} />
            {t("sitemon.cfgRecovery")}
          </label>
          <p className="sitemon-help">{t("sitemon.cfgRecoveryHelp")}</p>
        </>
      )}
    </div>
  );
}
