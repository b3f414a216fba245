import { Coffee, Settings2 } from "../../ui/lucide";
import { useState } from "react";
import { keepAwakeScreensOffNow } from "../../commands/keepawake";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { describeError, moduleLogger } from "../../log";
import { deviceStore } from "../../records";
import { keepAwakeClient, type KeepAwakePrefs } from "./client";
import { Modal } from "../../ui/modal";
import { awakeCardTexts, prefsHoldOpts, storedScreens, useKeepAwake, validLastSeconds } from "./keepawake";
import {
  AWAKE_PRESETS_MIN,
  DEFAULT_SCREENS_MIN,
  parseAwakeDuration,
  processNameError,
  progressFraction,
  SCREEN_IDLE_CHOICES,
  screensMode,
  selectedPreset,
  type ScreensMode,
} from "./model";

const log = moduleLogger("keepawake");

// A failed action is logged; the state is read again after those that change the hold.
function logged(tag: string, work: () => Promise<void>, refresh = true): void {
  void work().catch((error: unknown) => {
    log.warn(`${tag}: ${describeError(error)}`);
    if (refresh) void keepAwakeClient().refresh();
  });
}

export function KeepAwakePopup({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const state = useKeepAwake();
  const client = keepAwakeClient();
  const prefs = client.prefsHandle().use();
  const device = deviceStore().use();
  const [view, setView] = useState<"main" | "options">("main");
  const [custom, setCustom] = useState<string | null>(null);
  const [customError, setCustomError] = useState<string | null>(null);
  const [row, setRow] = useState<"screens" | "condition" | null>(null);
  const [process, setProcess] = useState("");
  const [processError, setProcessError] = useState<string | null>(null);
  const now = clock().now();

  const screensMin = storedScreens(prefs);
  const mode = screensMode(screensMin, prefs.lockOnScreensOff === true);
  const lastSeconds = validLastSeconds(prefs.lastSeconds);
  const { title, subtitle } = awakeCardTexts(t, state, now, lastSeconds);
  const progress = state.active ? (progressFraction(state, now) ?? 1) : 0;
  const preset = selectedPreset(state);

  const savePrefs = (patch: Partial<KeepAwakePrefs>) => client.prefsHandle().set(patch);
  const startFor = (seconds: number | null) =>
    logged("on", async () => {
      await savePrefs({ lastSeconds: seconds });
      await client.startWith(seconds, screensMin, prefsHoldOpts(prefs), seconds === null ? null : seconds * 1000);
    });
  const update = (patch: Partial<KeepAwakePrefs>) =>
    logged("update", async () => {
      await savePrefs(patch);
      const next = { ...prefs, ...patch };
      await client.updateOptions(storedScreens(next), prefsHoldOpts(next));
    });
  const chooseMode = (next: ScreensMode, minutes = screensMin ?? DEFAULT_SCREENS_MIN) =>
    update(next === "on" ? { screensIdleMin: null, lockOnScreensOff: false } : { screensIdleMin: minutes, lockOnScreensOff: next === "off_idle_lock" });
  const submitCustom = () => {
    const reading = parseAwakeDuration(custom ?? "", new Date());
    if ("error" in reading) return setCustomError(t(`launcher.awake.err.${reading.error}`));
    setCustom(null);
    setCustomError(null);
    startFor(reading.seconds);
  };
  const startWhile = (name: string) => {
    const problem = processNameError(name);
    if (problem) return setProcessError(t(problem === "empty" ? "launcher.awake.err.processEmpty" : "launcher.awake.err.processLong"));
    setProcessError(null);
    void client.startWith(null, screensMin, prefsHoldOpts(prefs, name.trim()), null).catch((error: unknown) => {
      const message = describeError(error);
      setProcessError(message.includes("no hay ningún proceso") ? t("launcher.awake.err.noProcess", { name: name.trim() }) : message);
      void client.refresh();
    });
  };
  const presetText = (minutes: number) => (minutes < 60 ? t("launcher.awake.presetMin", { n: minutes }) : t("launcher.awake.presetH", { n: minutes / 60 }));
  const modeLabel = { on: t("launcher.awake.screensOn"), off_idle: t("launcher.awake.screensOff"), off_idle_lock: t("launcher.awake.screensOffLock") };
  const minutesShown = screensMin ?? DEFAULT_SCREENS_MIN;
  const conditionValue =
    state.active && state.whileProcess
      ? t("launcher.awake.whileProcess", { name: state.whileProcess })
      : prefs.acOnly
        ? t("launcher.awake.acOnly")
        : t("launcher.awake.always");

  const gear = (
    <button
      type="button"
      className="icon-button"
      aria-label={t("launcher.awake.options")}
      title={t("launcher.awake.options")}
      onClick={() => setView(view === "main" ? "options" : "main")}
    >
      <Settings2 size={14} aria-hidden="true" />
    </button>
  );

  return (
    <Modal
      title={t("launcher.awake.title")}
      onClose={onClose}
      closeOnEscape
      headerAction={gear}
      cardClassName="launcher-popup"
      sectionClassName="launcher-popup-body"
    >
      {view === "options" ? (
        <div className="awake-options" data-awake-view="options">
          <button type="button" className="button" onClick={() => setView("main")}>
            {t("launcher.awake.back")}
          </button>
          {state.active && <p className="awake-line">{`${title} · ${subtitle}`}</p>}
          {(
            [
              ["restoreAfterRestart", "restore", "restoreHint"],
              ["trayIndicator", "tray", "trayHint"],
            ] as const
          ).map(([key, label, hint]) => (
            <label key={key} className="awake-switch">
              <input type="checkbox" role="switch" checked={prefs[key] === true} onChange={(event) => update({ [key]: event.currentTarget.checked })} />
              <span>{t(`launcher.awake.${label}`)}</span>
              <small>{t(`launcher.awake.${hint}`)}</small>
            </label>
          ))}
          <label className="awake-switch">
            <input
              type="checkbox"
              role="switch"
              checked={device.keepAwakeAutoStart === true}
              onChange={(event) => void deviceStore().set({ keepAwakeAutoStart: event.currentTarget.checked })}
            />
            <span>{t("launcher.awake.autoStart")}</span>
            <small>{t("launcher.awake.autoStartHint")}</small>
          </label>
        </div>
      ) : (
        <div className="awake-main" data-awake-view="main">
          <button
            type="button"
            role="switch"
            className="awake-hero"
            aria-checked={state.active}
            data-awake-hero={state.active ? "on" : "off"}
            aria-label={`${t("launcher.awake.title")}: ${title}. ${subtitle}`}
            onClick={() => (state.active ? logged("off", () => client.stop()) : startFor(lastSeconds))}
          >
            <svg width="48" height="48" viewBox="0 0 48 48" aria-hidden="true" className="awake-ring">
              <circle cx="24" cy="24" r="21" className="awake-ring-track" />
              <circle
                cx="24"
                cy="24"
                r="21"
                className="awake-ring-fill"
                strokeDasharray={`${progress * 2 * Math.PI * 21} ${2 * Math.PI * 21}`}
                transform="rotate(-90 24 24)"
              />
            </svg>
            <Coffee size={18} className="awake-glyph" aria-hidden="true" />
            <span className="awake-title">{title}</span>
            <span className="awake-subtitle">{subtitle}</span>
          </button>
          {state.active && (state.whileProcess || state.until !== null) && (
            <div className="awake-extend">
              {state.whileProcess && <span>{t("launcher.awake.whileProcess", { name: state.whileProcess })}</span>}
              {state.until !== null && (
                <>
                  <button type="button" className="button" onClick={() => logged("extend", () => client.extend(1800))}>
                    {t("launcher.awake.plus30")}
                  </button>
                  <button type="button" className="button" onClick={() => logged("extend", () => client.extend(3600))}>
                    {t("launcher.awake.plus1h")}
                  </button>
                </>
              )}
            </div>
          )}
          <div className="awake-group" role="group" aria-label={t(state.active ? "launcher.awake.change" : "launcher.awake.startFor")}>
            <span className="awake-group-title">{t(state.active ? "launcher.awake.change" : "launcher.awake.startFor")}</span>
            {AWAKE_PRESETS_MIN.map((minutes) => (
              <button type="button" key={minutes} className="chip" aria-pressed={preset === minutes} onClick={() => startFor(minutes * 60)}>
                {presetText(minutes)}
              </button>
            ))}
            <button
              type="button"
              className="chip"
              aria-pressed={preset === "indefinite"}
              onClick={() => (state.active ? logged("update", () => client.makeIndefinite(prefsHoldOpts(prefs))) : startFor(null))}
            >
              {t("launcher.awake.untilOff")}
            </button>
            <button type="button" className="chip" aria-pressed={preset === "other"} onClick={() => setCustom(custom === null ? "" : null)}>
              {t("launcher.awake.other")}
            </button>
          </div>
          {custom !== null && (
            <div className="awake-custom">
              <input
                autoFocus
                value={custom}
                placeholder={t("launcher.awake.customPlaceholder")}
                onChange={(event) => setCustom(event.target.value)}
                onKeyDown={(event) => event.key === "Enter" && submitCustom()}
              />
              <button type="button" className="button" onClick={submitCustom}>
                {t("launcher.awake.activate")}
              </button>
              <small role={customError ? "alert" : undefined}>{customError ?? t("launcher.awake.customHint")}</small>
            </div>
          )}
          <div className="awake-row">
            <button type="button" className="awake-row-head" aria-expanded={row === "screens"} onClick={() => setRow(row === "screens" ? null : "screens")}>
              <span>{t("launcher.awake.screens")}</span>
              <span>{mode === "on" ? modeLabel.on : `${modeLabel[mode]} · ${t("launcher.awake.presetMin", { n: minutesShown })}`}</span>
            </button>
            {row === "screens" && (
              <div className="awake-row-body">
                {(["on", "off_idle", "off_idle_lock"] as const).map((choice) => (
                  <button type="button" key={choice} className="chip" aria-pressed={mode === choice} onClick={() => chooseMode(choice)}>
                    {modeLabel[choice]}
                  </button>
                ))}
                {mode !== "on" &&
                  SCREEN_IDLE_CHOICES.map((minutes) => (
                    <button type="button" key={minutes} className="chip" aria-pressed={minutesShown === minutes} onClick={() => chooseMode(mode, minutes)}>
                      {t("launcher.awake.presetMin", { n: minutes })}
                    </button>
                  ))}
                <small>
                  {t(mode === "on" ? "launcher.awake.hintOn" : mode === "off_idle" ? "launcher.awake.hintOff" : "launcher.awake.hintOffLock", {
                    n: minutesShown,
                  })}
                </small>
              </div>
            )}
          </div>
          <div className="awake-row">
            <button
              type="button"
              className="awake-row-head"
              aria-expanded={row === "condition"}
              onClick={() => setRow(row === "condition" ? null : "condition")}
            >
              <span>{t("launcher.awake.condition")}</span>
              <span>{conditionValue}</span>
            </button>
            {row === "condition" && (
              <div className="awake-row-body">
                <label className="awake-switch">
                  <input type="checkbox" role="switch" checked={prefs.acOnly === true} onChange={(event) => update({ acOnly: event.currentTarget.checked })} />
                  <span>{t("launcher.awake.acOnly")}</span>
                  <small>{t("launcher.awake.acOnlyHint")}</small>
                </label>
                <label className="awake-process">
                  <span>{t("launcher.awake.processField")}</span>
                  <input
                    maxLength={64}
                    value={process}
                    placeholder={t("launcher.awake.processPlaceholder")}
                    onChange={(event) => setProcess(event.target.value)}
                    onKeyDown={(event) => event.key === "Enter" && startWhile(process)}
                  />
                </label>
                <button type="button" className="button" onClick={() => startWhile(process)}>
                  {t("launcher.awake.activate")}
                </button>
                <button type="button" className="chip" onClick={() => startWhile("claude")}>
                  claude
                </button>
                <small role={processError ? "alert" : undefined}>{processError ?? t("launcher.awake.processHint")}</small>
              </div>
            )}
          </div>
          {state.active && (
            <button
              type="button"
              className="button"
              onClick={() => {
                logged("screens-off", () => keepAwakeScreensOffNow(mode === "off_idle_lock"), false);
                onClose();
              }}
            >
              {t(mode === "off_idle_lock" ? "launcher.awake.lockAndOff" : "launcher.awake.screensOffNow")}
            </button>
          )}
        </div>
      )}
    </Modal>
  );
}
