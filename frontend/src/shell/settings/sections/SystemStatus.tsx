import { useCallback, useEffect, useRef, useState } from "react";
import { openSystemPane } from "../../../commands/shell";
import { systemChecks, type SystemCheck } from "../../../commands/system";
import { useI18n } from "../../../i18n";
import { appConfigStore, configNotifications } from "../../../records";
import { formatHotkey } from "../../popover/app-menu";
import { SettingsSection } from "../controls";
import { attentionCount, notificationsRow, statusFix, statusRows, type StatusRow } from "./model";
import { usePermission } from "./parts";

const SECONDARY_LABELS: Record<string, string> = { library: "settings.libraryHotkey.label", note: "settings.noteHotkey.label" };

// The health report of the desktop integration: the back end's checks and
// the notifications row, each with what sets it right.
export function SystemStatus({ jumpTo }: { jumpTo: (setting: string) => void }) {
  const { t, tn } = useI18n();
  const enabled = configNotifications(appConfigStore().use());
  const { permission } = usePermission();
  // undefined: not answered yet; null: the command failed.
  const [checks, setChecks] = useState<SystemCheck[] | null | undefined>(undefined);
  const [loading, setLoading] = useState(true);
  const run = useRef(0);

  // Only the answer sets state, so the first check can start from an effect.
  const fetchChecks = useCallback((deep: boolean) => {
    const id = ++run.current;
    const settle = (answer: SystemCheck[] | null) => {
      if (id !== run.current) return;
      setChecks(answer);
      setLoading(false);
    };
    systemChecks(deep).then(
      (answer) => settle(Array.isArray(answer) ? answer : null),
      () => settle(null),
    );
  }, []);

  useEffect(() => {
    fetchChecks(false);
    return () => {
      run.current += 1;
    };
  }, [fetchChecks]);

  const recheck = () => {
    setLoading(true);
    fetchChecks(true);
  };

  // The report waits for both answers, so it never shows a permission it has not read.
  const answered = checks !== undefined && (!enabled || permission !== null);
  const rows = answered ? statusRows(checks, notificationsRow(enabled, permission)) : [];
  const problems = attentionCount(rows);

  const infoOf = (row: StatusRow): string => {
    if (row.info === null) return "";
    if (row.id !== "hotkeys") return row.info;
    if (row.reason === "secondaryLost")
      return row.info
        .split(",")
        .map((item) => item.trim())
        .filter((item) => item !== "")
        .map((item) => (SECONDARY_LABELS[item] ? t(SECONDARY_LABELS[item]) : item))
        .join(", ");
    return formatHotkey(row.info);
  };

  return (
    <SettingsSection setting="syscheck" title={t("settings.syscheck.title")}>
      {answered && (
        <p className={`syscheck-summary${problems > 0 ? " syscheck-summary-attention" : ""}`} data-syscheck-summary>
          {problems > 0 ? tn("settings.syscheck.attention", problems) : t("settings.syscheck.allOk")}
        </p>
      )}
      <ul className="syscheck-rows">
        {rows.map((row) => {
          const fix = statusFix(row);
          return (
            <li key={row.id} className="syscheck-row" data-check={row.id} data-level={row.level}>
              <span className={`syscheck-dot syscheck-${row.level}`} aria-hidden />
              <span className="settings-row-text">
                <span className="settings-row-label">{t(`settings.syscheck.${row.id}.label`)}</span>
                <span className="settings-hint">{t(`settings.syscheck.${row.id}.${row.reason}`, { info: infoOf(row) })}</span>
              </span>
              {fix?.kind === "pane" && (
                <button type="button" className="button" onClick={() => void openSystemPane(fix.pane).catch(() => undefined)}>
                  {t("settings.syscheck.openPane")}
                </button>
              )}
              {fix?.kind === "jump" && (
                <button type="button" className="button" data-jump={fix.setting} onClick={() => jumpTo(fix.setting)}>
                  {t("settings.syscheck.goTo")}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <div className="settings-row">
        <span className="settings-row-text">
          <span className="settings-hint">{t("settings.syscheck.recheckHint")}</span>
        </span>
        <span className="settings-row-control">
          <button type="button" className="button" data-syscheck-recheck disabled={loading} onClick={recheck}>
            {loading ? t("settings.syscheck.loading") : t("settings.syscheck.recheck")}
          </button>
        </span>
      </div>
    </SettingsSection>
  );
}
