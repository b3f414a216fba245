import { AlertTriangle } from "../../ui/lucide";
import { Suspense, useEffect, useRef } from "react";
import { setBarRowHeight } from "../../commands/windows";
import { useI18n } from "../../i18n";
import { LazyBoundary } from "../../widgets/host";
import { lazyPart } from "../../widgets/lazy-service";
import type { WidgetModule } from "../../widgets/types";
import type { ScheduleHealth } from "../schedule";
import { ProfileSwitcher } from "./ProfileSwitcher";

const ignore = () => undefined;

// The presenting badge shows nothing until the back end has told the mode, so
// it comes after the first frame.
const PresentationChip = lazyPart(() => import("./PresentationChip").then((unit) => unit.PresentationChip));
// The notification history is read after the first frame too.
const UnseenChip = lazyPart(() => import("../notif-center/UnseenChip").then((unit) => unit.UnseenChip));

// "v1.2.3" from the back end's version; missing or odd parts read 0.
export function versionLabel(version: string | null): string {
  const parts = (version ?? "")
    .split(/[.+-]/)
    .slice(0, 3)
    .map((part) => (/^\d+$/.test(part) ? part : "0"));
  while (parts.length < 3) parts.push("0");
  return `v${parts.join(".")}`;
}

export interface StatusBarProps {
  // The enabled widgets with a status item.
  modules: WidgetModule[];
  schedule: ScheduleHealth;
  version: string | null;
  // Runs a profile switch from the profile switcher; without it there is none.
  onSwitchProfile?: (id: string) => Promise<unknown>;
  // Opens the notification centre from the unseen-notifications chip; without it there is no chip.
  onOpenNotifications?: () => void;
}

// The foot of the popover: the profile switcher, the alarm-schedule warning, the presenting badge, the widgets' status
// items (left or right) and the version.
export function StatusBar({ modules, schedule, version, onSwitchProfile, onOpenNotifications }: StatusBarProps) {
  const { t } = useI18n();
  return (
    <footer className="status-bar">
      <span className="status-left">
        {onSwitchProfile && <ProfileSwitcher onSwitch={onSwitchProfile} />}
        {!schedule.healthy && (
          <button type="button" className="chip chip-warn" title={t("schedule.failedTitle")} onClick={schedule.retry}>
            <AlertTriangle size={12} aria-hidden="true" />
            {t("schedule.failed")}
          </button>
        )}
        <Suspense fallback={null}>
          <PresentationChip />
        </Suspense>
        {onOpenNotifications && (
          <Suspense fallback={null}>
            <UnseenChip onOpen={onOpenNotifications} />
          </Suspense>
        )}
        <StatusItems modules={modules.filter((m) => m.statusItem!.align !== "right")} />
      </span>
      <span className="status-right">
        <StatusItems modules={modules.filter((m) => m.statusItem!.align === "right")} />
        <span className="version" title={t("app.appName")}>
          {versionLabel(version)}
        </span>
      </span>
    </footer>
  );
}

function StatusItems({ modules }: { modules: WidgetModule[] }) {
  return (
    <>
      {modules.map(({ id, statusItem }) => {
        const Item = statusItem!.Component;
        return (
          <span key={id} className="status-item" data-widget-id={id}>
            <LazyBoundary widgetId={id} fallback={null}>
              <Item />
            </LazyBoundary>
          </span>
        );
      })}
    </>
  );
}

// The widgets' rows under the body; the back end hears of every change of
// the strip's height.
export function BarRows({ modules }: { modules: WidgetModule[] }) {
  const strip = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = strip.current;
    let sent: number | null = null;
    const report = () => {
      const height = Math.round(element?.getBoundingClientRect().height ?? 0);
      if (height === sent) return;
      sent = height;
      void setBarRowHeight(height).catch(ignore);
    };
    report();
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(report);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return (
    <div ref={strip} className="bar-rows">
      {modules.map(({ id, barRow }) => {
        const Row = barRow!.Component;
        return (
          <div key={id} className="bar-row" data-widget-id={id}>
            <LazyBoundary widgetId={id} fallback={null}>
              <Row />
            </LazyBoundary>
          </div>
        );
      })}
    </div>
  );
}
