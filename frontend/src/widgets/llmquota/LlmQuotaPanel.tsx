import { Fragment, useEffect, useState, type ReactNode } from "react";
import { AlertTriangle, Bot, CheckCircle2, Gauge, RefreshCw } from "../../ui/lucide";
import { useI18n, type TextValues } from "../../i18n";
import { now } from "../../lib/clock";
import { CURRENT_PLATFORM } from "../../lib/platform";
import { EmptyState } from "../../ui";
import { TabStrip } from "../../ui/tab-strip";
import { usePanelVisible } from "../games/visible";
import type { WidgetBodyProps } from "../types";
import {
  addCycle,
  computeQuotaStatus,
  formatCost,
  formatDayMonthTime,
  formatResetTime,
  formatTokens,
  HOUR_MS,
  isValidResetDate,
  parseResetTime,
  toUsageView,
  type PeriodView,
  type QuotaStatus,
} from "./model";
import { quotaData } from "./store";
import { useClaudeUsage, type ClaudeUsage } from "./usage";
import "./llmquota.css";

type Translate = (key: string, values?: TextValues) => string;

const CYCLES = [
  { hours: 168, label: "llmquota.cycleWeekly", add: "llmquota.add7" },
  { hours: 24, label: "llmquota.cycleDaily", add: "llmquota.add1d" },
  { hours: 5, label: "llmquota.cycle5h", add: "llmquota.add5h" },
];

const pad = (value: number): string => String(value).padStart(2, "0");
const hhmm = (ms: number): string => {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};
const oneDecimal = (value: number): string => (Number.isFinite(value) ? value.toFixed(1) : "∞");

// A text whose {placeholder} values are shown in bold.
function Rich({ text, values }: { text: string; values: Record<string, string> }) {
  const parts = text.split(/(\{[a-zA-Z]+\})/);
  return (
    <>
      {parts.map((part, index) => {
        const match = /^\{([a-zA-Z]+)\}$/.exec(part);
        const value = match ? values[match[1]!] : undefined;
        return value !== undefined ? <strong key={index}>{value}</strong> : <Fragment key={index}>{part}</Fragment>;
      })}
    </>
  );
}

// The raw text of a key, placeholders kept, so that Rich can bold them.
function rawText(t: Translate, key: string, names: string[]): string {
  return t(key, Object.fromEntries(names.map((name) => [name, `{${name}}`])));
}

function Bar({ label, value, fill, danger }: { label: string; value: string; fill: number; danger?: boolean }) {
  return (
    <div className="llmquota-bar">
      <div className="llmquota-bar-head">
        <span>{label}</span>
        <span>{value}</span>
      </div>
      <div className="llmquota-bar-track">
        <div className={danger ? "llmquota-bar-fill danger" : "llmquota-bar-fill"} style={{ width: `${Math.min(100, Math.max(0, fill))}%` }} />
      </div>
    </div>
  );
}

function Projection({ status, t }: { status: QuotaStatus; t: Translate }) {
  const projection = status.projection;
  if (!projection) return null;
  const unit = t(status.isDaily ? "llmquota.unitDay" : "llmquota.unitHour");
  const rate = t("llmquota.perUnit", { v: oneDecimal(projection.currentRate), unit });
  const avail = t("llmquota.perUnit", { v: oneDecimal(status.availablePerUnit), unit });
  const closing = projection.safe ? (projection.hasMargin ? "llmquota.projMargin" : "llmquota.projPerfect") : "llmquota.projWarn";
  return (
    <div className={projection.safe ? "llmquota-projection safe" : "llmquota-projection warn"} data-testid="llmquota-projection">
      <p className="llmquota-projection-title">
        {projection.safe ? <CheckCircle2 size={14} aria-hidden="true" /> : <AlertTriangle size={14} aria-hidden="true" />}
        {t(projection.safe ? "llmquota.projTitleSafe" : "llmquota.projTitleWarn")}
      </p>
      <ul>
        <li>
          <Rich text={rawText(t, "llmquota.projRate", ["rate"])} values={{ rate }} />
        </li>
        <li>
          <Rich text={rawText(t, "llmquota.projLanding", ["total"])} values={{ total: `${oneDecimal(projection.projectedTotal)}%` }} />
        </li>
      </ul>
      <p>
        <Rich text={rawText(t, closing, ["excess", "avail"])} values={{ excess: `${projection.excessRatio.toFixed(0)}%`, avail }} />
      </p>
    </div>
  );
}

function TrackerTab({ t, locale, clock, tick, ccAvailable }: { t: Translate; locale: string; clock: number; tick: () => void; ccAvailable: boolean }) {
  const settings = quotaData.use();
  const [dateText, setDateText] = useState<string | null>(null);
  const resetMs = parseResetTime(settings.resetTime);
  const flags = { countSat: settings.countSat, countSun: settings.countSun };
  const status = computeQuotaStatus(settings.cycleHours, resetMs, clock, settings.usage, flags);
  const storedDate = settings.resetTime.slice(0, 10);
  const storedHour = settings.resetTime.slice(11, 13) || "00";
  const storedMinute = settings.resetTime.slice(14, 16) || "00";
  const cycle = CYCLES.find((c) => c.hours === settings.cycleHours);
  const edit = (patch: Partial<typeof settings>) => {
    void quotaData.set(patch);
    tick();
  };
  const today = () => formatResetTime(now()).slice(0, 10);
  const weekday = Number.isFinite(resetMs) ? new Intl.DateTimeFormat(locale, { weekday: "short" }).format(new Date(resetMs)) : "";
  const statusColour = status.status === "good" ? "#10b981" : status.status === "warning" ? "#f59e0b" : "var(--danger)";
  return (
    <div className="llmquota-tracker">
      <label className="llmquota-field">
        <span>{t("llmquota.cycleLabel")}</span>
        <select value={String(settings.cycleHours)} onChange={(event) => edit({ cycleHours: Number(event.target.value) })}>
          {CYCLES.map((c) => (
            <option key={c.hours} value={String(c.hours)}>
              {t(c.label)}
            </option>
          ))}
          {!cycle && <option value={String(settings.cycleHours)}>{settings.cycleHours} h</option>}
        </select>
      </label>
      <div className="llmquota-field">
        <span>{t("llmquota.resetLabel")}</span>
        <div className="llmquota-reset">
          <input
            type="date"
            aria-label={t("llmquota.resetLabel")}
            value={dateText ?? storedDate}
            onChange={(event) => {
              const text = event.target.value;
              setDateText(text);
              if (isValidResetDate(text)) edit({ resetTime: `${text}T${settings.resetTime.slice(11, 16) || "00:00"}` });
            }}
            onBlur={() => setDateText(null)}
          />
          <select
            aria-label="HH"
            value={storedHour}
            onChange={(event) => edit({ resetTime: `${storedDate || today()}T${event.target.value}:${storedMinute}` })}
          >
            {Array.from({ length: 24 }, (_, h) => (
              <option key={h}>{pad(h)}</option>
            ))}
          </select>
          <select
            aria-label="MM"
            value={storedMinute}
            onChange={(event) => edit({ resetTime: `${storedDate || today()}T${storedHour}:${event.target.value}` })}
          >
            {Array.from({ length: 60 }, (_, m) => (
              <option key={m}>{pad(m)}</option>
            ))}
          </select>
          <span className="llmquota-weekday">{weekday}</span>
          <button
            type="button"
            className="button"
            title={t("llmquota.addTitle")}
            onClick={() => {
              const next = addCycle(settings.resetTime, settings.cycleHours);
              if (next !== null) edit({ resetTime: next, usage: 0 });
            }}
          >
            {t(cycle?.add ?? "llmquota.add1d")}
          </button>
        </div>
      </div>
      {settings.cycleHours >= 24 && (
        <div className="llmquota-weekend">
          <label>
            <input type="checkbox" checked={settings.countSat} onChange={(event) => edit({ countSat: event.target.checked })} />
            {t("llmquota.countSat")}
          </label>
          <label>
            <input type="checkbox" checked={settings.countSun} onChange={(event) => edit({ countSun: event.target.checked })} />
            {t("llmquota.countSun")}
          </label>
          <span className="llmquota-hint">{t("llmquota.workdaysHint")}</span>
        </div>
      )}
      <label className="llmquota-field">
        <span>{t("llmquota.usageLabel")}</span>
        <div className="llmquota-usage">
          <input
            type="range"
            min={0}
            max={100}
            aria-label={t("llmquota.usageLabel")}
            value={Math.min(settings.usage, 100)}
            onChange={(event) => edit({ usage: Number(event.target.value) })}
          />
          <input
            type="number"
            min={0}
            aria-label="%"
            value={String(settings.usage)}
            onChange={(event) => {
              const value = event.target.value === "" ? 0 : Number(event.target.value);
              edit({ usage: Number.isFinite(value) ? value : 0 });
            }}
          />
          <span>%</span>
        </div>
      </label>
      <div className="llmquota-updated">
        <span>{t("llmquota.updated", { time: formatDayMonthTime(clock, locale) })}</span>
        <button type="button" className="icon-button" title={t("llmquota.refresh")} aria-label={t("llmquota.refresh")} onClick={tick}>
          <RefreshCw size={13} aria-hidden="true" />
        </button>
      </div>
      {status.ok ? (
        <>
          <span className="llmquota-badge" style={{ background: statusColour }} data-testid="llmquota-status">
            {t(`llmquota.status_${status.statusKey}`)}
          </span>
          <Bar label={t("llmquota.timeElapsed")} value={`${oneDecimal(status.elapsedPercent)}%`} fill={status.elapsedPercent} />
          <Bar label={t("llmquota.quotaUsed")} value={`${settings.usage}%`} fill={settings.usage} danger={status.status === "danger"} />
          <p className="llmquota-remaining">
            <Rich
              text={rawText(t, "llmquota.remaining", ["time", "quota"])}
              values={{
                time: `${oneDecimal(status.remainingUnits)} ${t(status.isDaily ? "llmquota.unitDays" : "llmquota.unitHours")}`,
                quota: `${oneDecimal(status.remainingQuota)}%`,
              }}
            />
          </p>
          <Projection status={status} t={t} />
        </>
      ) : (
        <div className="llmquota-error" role="alert">
          {status.error === "cycle_not_started" ? t("llmquota.errNotStarted", { hours: settings.cycleHours }) : t("llmquota.errResetPast")}
        </div>
      )}
      {ccAvailable && <p className="llmquota-hint">{t("llmquota.ccSeeTab")}</p>}
    </div>
  );
}

function ClaudeTab({ usage, t, locale }: { usage: ClaudeUsage; t: Translate; locale: string }) {
  const { scan, stampMs, failed, loaded, refresh } = usage;
  if (scan === null) return <p className="llmquota-hint">{t(loaded && failed ? "llmquota.ccError" : "llmquota.ccLoading")}</p>;
  if (!scan.available) return <EmptyState module="llmquota" icon={Bot} title={t("llmquota.ccEmpty")} hint={t("llmquota.ccEmptyWhere")} />;
  const view = toUsageView(scan);
  const middle: PeriodView = view.block ?? view.last5h;
  const rows: [string, PeriodView][] = [
    ["llmquota.ccToday", view.today],
    ["llmquota.ccBlockWindow", middle],
    ["llmquota.ccWeek", view.last7d],
  ];
  const unpricedModels = [...new Set(rows.flatMap(([, period]) => period.unknownModels))].sort();
  return (
    <div className="llmquota-claude">
      <table className="llmquota-table">
        <tbody>
          {rows.map(([label, period]) => (
            <tr key={label}>
              <th scope="row">{t(label)}</th>
              <td>
                {formatTokens(period.totalTokens, locale)} {t("llmquota.ccTokens")}
              </td>
              <td>≈ {formatCost(period.equivalentUsd, locale)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {view.block ? (
        <div className="llmquota-block">
          <span>{t("llmquota.ccBlockRange", { start: hhmm(view.block.startMs), end: hhmm(view.block.endMs) })}</span>
          <span>{t("llmquota.ccBlockLeft", { min: view.block.minutesLeft })}</span>
          <span>{t("llmquota.ccRate", { v: new Intl.NumberFormat(locale).format(Math.round(view.block.tokensPerMinute)) })}</span>
        </div>
      ) : (
        <p className="llmquota-hint">{t("llmquota.ccNoBlock")}</p>
      )}
      <p className="llmquota-hint">{t("llmquota.ccEquivNote")}</p>
      {view.last7d.unpricedTokens > 0 && (
        <p className="llmquota-warning">
          <AlertTriangle size={13} aria-hidden="true" />
          {t("llmquota.ccUnpriced", { tokens: formatTokens(view.last7d.unpricedTokens, locale), models: unpricedModels.join(", ") })}
        </p>
      )}
      {view.truncated && <p className="llmquota-warning">{t("llmquota.ccTruncated")}</p>}
      <div className="llmquota-updated">
        <span>
          {t("llmquota.updated", { time: hhmm(stampMs ?? scan.nowMs) })}
          {failed ? ` · ${t("llmquota.ccError")}` : ""}
        </span>
        <button type="button" className="icon-button" title={t("llmquota.ccRefresh")} aria-label={t("llmquota.ccRefresh")} onClick={refresh}>
          <RefreshCw size={13} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

export default function LlmQuotaPanel(_props: WidgetBodyProps): ReactNode {
  const { t, locale } = useI18n();
  const visible = usePanelVisible();
  const desktop = CURRENT_PLATFORM === "desktop";
  const [tab, setTab] = useState<"quota" | "claude">("quota");
  const [clock, setClock] = useState(() => now());
  const usage = useClaudeUsage(visible && desktop);
  const settings = quotaData.use();
  const ready = quotaData.ready();

  useEffect(() => {
    if (ready && settings.resetTime === "") void quotaData.set({ resetTime: formatResetTime(now() + settings.cycleHours * HOUR_MS) });
  }, [ready, settings.resetTime, settings.cycleHours]);

  useEffect(() => {
    if (!visible) return;
    // Shown again: the clock moves on at once, then every 30 s.
    const shown = setTimeout(() => setClock(now()), 0);
    const timer = setInterval(() => setClock(now()), 30_000);
    return () => {
      clearTimeout(shown);
      clearInterval(timer);
    };
  }, [visible]);

  const tabs = [{ id: "quota", label: t("llmquota.tabQuota"), icon: Gauge }];
  if (desktop) tabs.push({ id: "claude", label: t("llmquota.tabClaude"), icon: Bot });
  return (
    <div className="llmquota">
      <TabStrip tabs={tabs} active={tab} onChange={(id) => setTab(id === "claude" ? "claude" : "quota")} />
      {tab === "claude" && desktop ? (
        <ClaudeTab usage={usage} t={t} locale={locale} />
      ) : (
        <TrackerTab t={t} locale={locale} clock={clock} tick={() => setClock(now())} ccAvailable={usage.scan?.available === true} />
      )}
    </div>
  );
}
