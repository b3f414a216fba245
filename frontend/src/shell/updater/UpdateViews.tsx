import { Download, RefreshCw } from "../../ui/lucide";
import { useEffect, useRef, useState } from "react";
import { setAutoUpdateEnabled } from "../../commands/updater";
import { useI18n } from "../../i18n";
import { deviceFlag, deviceStore } from "../../records";
import { heldOffer, installOfferedUpdate, isStaged, runUpdateCheck, useUpdateStatus } from "./flow";
import { BUSY_MIN_MS, DISMISS_MS, bannerDisplay, controlsDisplay, localizedReason, type BannerLocal, type ControlsLocal, type Dismissal } from "./model";
import "./updater.css";

// The popover's update banner.
export function UpdateBanner() {
  const { t, locale } = useI18n();
  const status = useUpdateStatus();
  const [local, setLocal] = useState<BannerLocal>("none");
  const [dismissal, setDismissal] = useState<Dismissal | null>(null);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    void runUpdateCheck(false);
  }, []);
  useEffect(() => {
    if (dismissal === null) return;
    const timer = setTimeout(
      () => {
        setDismissal(null);
        setNow(Date.now());
      },
      Math.max(0, dismissal.at + DISMISS_MS - Date.now()),
    );
    return () => clearTimeout(timer);
  }, [dismissal]);

  const shown = bannerDisplay(status, local, dismissal, now);
  if (shown === "idle") return null;
  const managed = heldOffer()?.systemPackage === true;
  const staged = isStaged(status);
  const reason = status.required ? localizedReason(status.reason, locale) : null;
  const text =
    shown === "downloading"
      ? t("update.downloading")
      : shown === "installing"
        ? t("update.installing")
        : shown === "error"
          ? t("update.error")
          : shown === "required"
            ? t("update.required", { version: status.version })
            : staged
              ? t("update.staged", { version: status.version })
              : t("update.available", { version: status.version });
  const install = () => {
    const offer = heldOffer();
    if (offer === null || local === "downloading" || local === "installing") return;
    setLocal("downloading");
    installOfferedUpdate(offer, () => setLocal("installing")).catch(() => setLocal("error"));
  };
  return (
    <div className="update-banner" role={status.required ? "alert" : "status"} data-update-banner={shown}>
      <Download size={14} aria-hidden="true" />
      <span className="update-banner-text">
        {text}
        {reason !== null && <small> {reason}</small>}
        {managed && <small data-update-system> {t("update.systemPackage")}</small>}
      </span>
      {shown !== "downloading" && shown !== "installing" && (
        <span className="update-banner-buttons">
          {!status.required && (
            <button
              type="button"
              className="button"
              data-update-later
              onClick={() => {
                const at = Date.now();
                setDismissal({ version: status.version, at });
                setNow(at);
                setLocal("none");
              }}
            >
              {t("update.later")}
            </button>
          )}
          {!managed && (
            <button type="button" className="button primary" data-update-install onClick={install}>
              {staged ? t("update.actionRestart") : status.required ? t("update.actionRequired") : t("update.action")}
            </button>
          )}
        </span>
      )}
    </div>
  );
}

// The updates block of About and the section of Settings.
export function UpdateControls() {
  const { t, locale } = useI18n();
  const status = useUpdateStatus();
  const [local, setLocal] = useState<ControlsLocal>("no");
  const [busy, setBusy] = useState(false);
  const busyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (busyTimer.current !== null) clearTimeout(busyTimer.current);
    },
    [],
  );
  const shown = controlsDisplay(status, local, busy);
  const checking = shown === "checking" || status.status === "checking";
  const check = () => {
    setBusy(true);
    if (busyTimer.current !== null) clearTimeout(busyTimer.current);
    busyTimer.current = setTimeout(() => setBusy(false), BUSY_MIN_MS);
    void runUpdateCheck(true);
  };
  const install = () => {
    const offer = heldOffer();
    if (offer === null || local === "yes") return;
    setLocal("yes");
    installOfferedUpdate(offer).catch(() => setLocal("failed"));
  };
  const reason = localizedReason(status.reason, locale);
  const managed = heldOffer()?.systemPackage === true;
  const message =
    shown === "checking" || shown === "installing"
      ? t("about.checking")
      : shown === "uptodate"
        ? t("about.upToDate")
        : shown === "available" || shown === "required"
          ? t("about.updateAvailable", { v: status.version })
          : shown === "error"
            ? t("about.updateError")
            : null;
  return (
    <div className="update-controls" data-update-controls={shown}>
      {shown === "required" && (
        <p role="alert" className="update-required">
          {t("update.required", { version: status.version })} {reason ?? t("update.requiredHint")}
        </p>
      )}
      <div className="about-row">
        {(shown === "available" || shown === "required") && managed ? (
          <span data-update-system>{t("update.systemPackage")}</span>
        ) : shown === "available" || shown === "required" ? (
          <button type="button" className="button primary" data-update-install onClick={install}>
            <Download size={14} /> {isStaged(status) ? t("update.actionRestart") : t("about.installUpdate")}
          </button>
        ) : (
          <button type="button" className="button" data-update-check disabled={checking || shown === "installing"} onClick={check}>
            <RefreshCw size={14} className={checking ? "spin" : undefined} /> {t("about.checkUpdates")}
          </button>
        )}
        {message !== null && <span role="status">{message}</span>}
      </div>
    </div>
  );
}

// The Settings switch for automatic updates.
export function AutoUpdateSwitch({ render }: { render: (checked: boolean, onChange: (on: boolean) => void) => React.ReactNode }) {
  const device = deviceStore().use();
  const checked = !deviceFlag(device, "autoUpdateDisabled");
  const onChange = (on: boolean) => {
    void deviceStore()
      .mutate((current) => ({ ...current, autoUpdateDisabled: !on }))
      .then(() => setAutoUpdateEnabled(on))
      .catch(() => undefined);
  };
  return <>{render(checked, onChange)}</>;
}
