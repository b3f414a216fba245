import { useEffect, useRef, useState } from "react";
import { postNotification } from "../../commands/notifications";
import { updateFloat } from "../../commands/widgets";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore, configMutedModules, configNotifications } from "../../records";
import type { FloatViewProps } from "../types";
import { elapsedShare, FLOAT_SIZES, FLOAT_VIEWS, readFloatPayload, timeLeft, type FloatPayload, type FloatView } from "./model";
import "./countdown.css";

const log = moduleLogger("countdown");

function useNow(): number {
  const [now, setNow] = useState(() => clock().now());
  useEffect(() => {
    const ticker = clock().setInterval(() => setNow(clock().now()), 1000);
    return () => clock().clearInterval(ticker);
  }, []);
  return now;
}

// Whether the app's settings let the countdown notify, as they do the timers.
function notificationsAllowed(): boolean {
  const config = appConfigStore().get();
  return configNotifications(config) && !configMutedModules(config).includes("countdown");
}

// A countdown with "notify" notifies once, when this window sees it end; one
// that had ended before the window opened (a restore after a restart) does not.
function useEndNotice(payload: FloatPayload | null, now: number, title: string, body: string): void {
  const armed = useRef(payload?.notify === true && now < payload.target);
  const ended = payload !== null && now >= payload.target;
  useEffect(() => {
    if (!ended || !armed.current) return;
    armed.current = false;
    if (!notificationsAllowed()) return;
    postNotification(title, body).catch((error: unknown) => log.warn(`no pude avisar el fin de «${title}»: ${errorText(error)}`));
  }, [ended, title, body]);
}

const VIEW_KEYS: Record<FloatView, string> = { digits: "countdown.viewDigits", ring: "countdown.viewRing", bar: "countdown.viewBar" };

// The countdown as its float shows it: digits, a ring or a bar.
export default function CountdownFloat({ label, payload }: FloatViewProps) {
  const { t } = useI18n();
  const now = useNow();
  const [picking, setPicking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const read = readFloatPayload(payload);
  useEndNotice(read, now, read?.label ?? t("countdown.float.name"), t("countdown.done"));

  useEffect(() => {
    if (!picking) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      setPicking(false);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [picking]);

  if (read === null) return <p className="countdown-float-broken">{t("countdown.broken")}</p>;
  const left = timeLeft(read.target, now);
  const share = elapsedShare(read, now);

  const pick = (view: FloatView) => {
    const size = FLOAT_SIZES[view];
    updateFloat({ label, payload: { ...read, view }, width: size.width, height: size.height }).then(
      () => setPicking(false),
      (error: unknown) => {
        setFailure(errorText(error));
        log.warn(`no pude cambiar la vista de ${label}: ${errorText(error)}`);
      },
    );
  };

  return (
    <div
      className={`countdown-float countdown-float-${read.view}`}
      data-view={read.view}
      onContextMenu={(event) => {
        event.preventDefault();
        setPicking(true);
      }}
    >
      {read.label && <div className="countdown-float-label">{read.label}</div>}
      {read.view === "ring" && (
        <svg className="countdown-ring" viewBox="0 0 36 36" aria-hidden="true">
          <circle cx="18" cy="18" r="15.9" className="countdown-ring-track" />
          <circle cx="18" cy="18" r="15.9" className="countdown-ring-done" strokeDasharray={`${share * 100} 100`} />
        </svg>
      )}
      <div className="countdown-float-time" data-testid="countdown-left">
        {left ?? t("countdown.done")}
      </div>
      {read.view === "bar" && (
        <div className="countdown-bar">
          <div className="countdown-bar-done" style={{ width: `${share * 100}%` }} />
        </div>
      )}
      {read.view !== "bar" && <div className="countdown-float-date">{new Date(read.target).toLocaleString()}</div>}
      <button type="button" className="countdown-float-view" title={t("countdown.view")} onClick={() => setPicking((open) => !open)}>
        ⋯
      </button>
      {picking && (
        <div className="countdown-float-picker" role="menu">
          {FLOAT_VIEWS.map((view) => (
            <button key={view} type="button" role="menuitemradio" aria-checked={view === read.view} onClick={() => pick(view)}>
              {t(VIEW_KEYS[view])}
            </button>
          ))}
          {failure && <p className="countdown-float-error">{failure}</p>}
        </div>
      )}
    </div>
  );
}
