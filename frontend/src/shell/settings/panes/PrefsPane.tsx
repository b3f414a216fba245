import { useEffect, useRef, useState } from "react";
import {
  popoverAction,
  setAppSwitcherMode,
  setTaskbarMode,
  setHotkey,
  setLibraryHotkey,
  setNoteHotkey,
  surfaceFrostAvailable,
  type Surface,
} from "../../../commands/windows";
import { autostartIsEnabled } from "../../../host";
import { chooseLanguage, LANGUAGES, useI18n } from "../../../i18n";
import { isWindows } from "../../../lib/platform";
import { describeError } from "../../../log";
import {
  appConfigStore,
  configAccent,
  configHotkey,
  configLanguage,
  configLibraryHotkey,
  configLogging,
  configNoteHotkey,
  configSurface,
  configTempUnit,
  configTheme,
  configTransparency,
  configUiScale,
  DEFAULT_HOTKEY,
  DEFAULT_LIBRARY_HOTKEY,
  DEFAULT_NOTE_HOTKEY,
  deviceStore,
  type AppConfig,
  type Theme,
  type UiScale,
} from "../../../records";
import { applyTransparency } from "../../appearance";
import { applyAutostartHere } from "../../autostart";
import { SettingCheck, SettingNotice, SettingRow, SettingsSection } from "../controls";
import type { SettingsSectionProps } from "../frame";
import { snapTransparency, UI_SCALE_CHOICES, withAccent, withSurface, withTheme, withTransparency, withUiScale } from "../model";
import { NotificationSections } from "../sections/NotificationSections";
import { ShortcutRecorder } from "./ShortcutRecorder";

const ignore = () => undefined;
const TRANSPARENCY_WRITE_MS = 250;

export function PrefsPane(props: SettingsSectionProps) {
  return (
    <>
      <Appearance />
      <PanelBehavior />
      <General {...props} />
      <NotificationSections {...props} />
    </>
  );
}

const patchConfig = (change: (config: AppConfig) => AppConfig) => void appConfigStore().mutate(change);

function Choice({
  selected,
  label,
  hint,
  onPick,
  preview,
  value,
}: {
  selected: boolean;
  label: string;
  hint?: string;
  onPick: () => void;
  preview: string;
  value: string;
}) {
  return (
    <button type="button" className="settings-choice" role="radio" aria-checked={selected} data-choice={value} title={hint} onClick={onPick}>
      <span className={`settings-preview ${preview}`} aria-hidden="true">
        <span />
        <span />
        <span />
      </span>
      <span className="settings-choice-label">{label}</span>
      {hint && <span className="settings-hint">{hint}</span>}
    </button>
  );
}

function useFrost(): boolean {
  const [frost, setFrost] = useState(true);
  useEffect(() => {
    let live = true;
    surfaceFrostAvailable().then(
      (answer) => live && setFrost(answer),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return frost;
}

function Appearance() {
  const { t } = useI18n();
  const config = appConfigStore().use();
  const frost = useFrost();
  const theme = configTheme(config);
  const accent = configAccent(config);
  const surface = frost ? configSurface(config) : "solid";
  const surfaces: Surface[] = frost ? ["glass", "frosted", "solid"] : ["solid"];
  const themes: { value: Theme | null; key: string }[] = [
    { value: null, key: "themeAuto" },
    { value: "light", key: "themeLight" },
    { value: "dark", key: "themeDark" },
  ];
  const label = (key: string) => t(`settings.appearance.${key}`);
  const cap = (text: string) => text[0]!.toUpperCase() + text.slice(1);

  return (
    <SettingsSection setting="appearance" title={label("title")}>
      <h4 className="settings-subtitle">{label("theme")}</h4>
      <div className="settings-choices" role="radiogroup" aria-label={label("theme")}>
        {themes.map((choice) => (
          <Choice
            key={choice.key}
            value={`theme-${choice.value ?? "auto"}`}
            selected={theme === choice.value}
            label={label(choice.key)}
            hint={choice.value === null ? t("app.themePick.system") : undefined}
            preview={`preview-theme-${choice.value ?? "auto"}`}
            onPick={() => patchConfig((c) => withTheme(c, choice.value))}
          />
        ))}
      </div>
      <div data-setting="accent">
        <h4 className="settings-subtitle">{label("accent")}</h4>
        <div className="settings-choices" role="radiogroup" aria-label={label("accent")}>
          {(["blue", "red"] as const).map((value) => (
            <Choice
              key={value}
              value={`accent-${value}`}
              selected={accent === value}
              label={label(`accent${cap(value)}`)}
              preview={`preview-accent-${value}`}
              onPick={() => patchConfig((c) => withAccent(c, value))}
            />
          ))}
        </div>
        <p className="settings-hint">{label("accentHint")}</p>
      </div>
      <div data-setting="transparency">
        <h4 className="settings-subtitle">{label("surface")}</h4>
        <div className="settings-choices" role="radiogroup" aria-label={label("surface")}>
          {surfaces.map((value) => (
            <Choice
              key={value}
              value={`surface-${value}`}
              selected={surface === value}
              label={label(`surface${cap(value)}`)}
              hint={t(`onboarding.appearance.${value}Hint`)}
              preview={`preview-surface-${value}`}
              onPick={() => patchConfig((c) => withSurface(c, value))}
            />
          ))}
        </div>
        {!frost && <p className="settings-hint">{label("surfaceNoFrost")}</p>}
        {surface !== "solid" && <TransparencySlider value={configTransparency(config)} />}
      </div>
      <SettingRow setting="ui-scale" label={label("scale")} hint={label("scaleHint")}>
        <select
          className="settings-select"
          data-ui-scale
          value={String(configUiScale(config))}
          onChange={(event) => {
            const scale = Number(event.currentTarget.value) as UiScale;
            patchConfig((c) => withUiScale(c, scale));
          }}
        >
          {UI_SCALE_CHOICES.map((choice) => (
            <option key={choice.value} value={String(choice.value)}>
              {t(choice.labelKey)}
            </option>
          ))}
        </select>
      </SettingRow>
    </SettingsSection>
  );
}

// Live while dragging; stored a moment after the last movement, or at once
// when the slider goes away first.
function TransparencySlider({ value }: { value: number }) {
  const { t } = useI18n();
  const [draft, setDraft] = useState<number | null>(null);
  const pending = useRef<{ timer: ReturnType<typeof setTimeout>; value: number } | null>(null);
  const store = (next: number) => appConfigStore().mutate((c) => withTransparency(c, next));
  useEffect(
    () => () => {
      if (pending.current === null) return;
      clearTimeout(pending.current.timer);
      void store(pending.current.value);
    },
    [],
  );
  const write = (next: number, now = false) => {
    const snapped = snapTransparency(next);
    setDraft(snapped);
    if (document.documentElement.dataset.surface !== undefined) applyTransparency(document.documentElement, snapped);
    if (pending.current !== null) clearTimeout(pending.current.timer);
    const flush = () => {
      pending.current = null;
      void store(snapped).finally(() => setDraft(null));
    };
    if (now) flush();
    else pending.current = { timer: setTimeout(flush, TRANSPARENCY_WRITE_MS), value: snapped };
  };
  const shown = draft ?? value;
  return (
    <div className="settings-slider">
      <span className="settings-hint">{t("settings.appearance.transparencyDense")}</span>
      <input
        type="range"
        min={0}
        max={1}
        step={0.05}
        value={shown}
        data-transparency
        aria-label={t("settings.appearance.transparency")}
        title={t("settings.appearance.transparencyReset")}
        onChange={(event) => write(Number(event.currentTarget.value))}
        onDoubleClick={() => write(0.5, true)}
      />
      <span className="settings-hint">{t("settings.appearance.transparencyClear")}</span>
    </div>
  );
}

function PanelBehavior() {
  const { t } = useI18n();
  const config = appConfigStore().use();
  const device = deviceStore().use();
  const flag = (key: "searchBar" | "widgetCollapseDisabled" | "rightEdgeDisabled") => config[key] === true;
  return (
    <SettingsSection title={t("settings.panelBehavior")}>
      <SettingCheck
        setting="search-bar"
        label={t("settings.showSearchBar")}
        hint={t("settings.showSearchBarHint")}
        checked={flag("searchBar")}
        onChange={(on) => void appConfigStore().set({ searchBar: on })}
      />
      <SettingCheck
        setting="widget-collapse"
        label={t("settings.disableWidgetCollapse")}
        hint={t("settings.disableWidgetCollapseHint")}
        checked={flag("widgetCollapseDisabled")}
        onChange={(on) => void appConfigStore().set({ widgetCollapseDisabled: on })}
      />
      <SettingCheck
        setting="right-edge"
        label={t("settings.disableRightEdge")}
        hint={t("app.rightEdge.hint")}
        checked={flag("rightEdgeDisabled")}
        onChange={(on) => void appConfigStore().set({ rightEdgeDisabled: on })}
      />
      {!flag("rightEdgeDisabled") && (
        <SettingCheck
          setting="dock-at-launch"
          label={t("settings.dockAtLaunch")}
          hint={t("settings.dockAtLaunchHint")}
          checked={device.dockAtLaunch === true}
          onChange={(on) => void deviceStore().set({ dockAtLaunch: on })}
        />
      )}
    </SettingsSection>
  );
}

type StartupState = { known: false; readFailed: boolean } | { known: true; enabled: boolean };

function Startup() {
  const { t } = useI18n();
  const [state, setState] = useState<StartupState>({ known: false, readFailed: false });
  const [changeFailed, setChangeFailed] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);

  const ask = () =>
    autostartIsEnabled().then(
      (enabled) => setState({ known: true, enabled }),
      () => setState({ known: false, readFailed: true }),
    );
  const read = () => {
    setState({ known: false, readFailed: false });
    void ask();
  };
  useEffect(() => void ask(), []);

  const change = (enabled: boolean) => {
    setBusy(true);
    setChangeFailed(null);
    applyAutostartHere(enabled)
      .then(
        () => setState({ known: true, enabled }),
        () => setChangeFailed(enabled),
      )
      .finally(() => setBusy(false));
  };

  return (
    <>
      <SettingCheck setting="startup" label={t("settings.startup")} checked={state.known && state.enabled} disabled={!state.known || busy} onChange={change} />
      {!state.known && state.readFailed && (
        <SettingNotice>
          {t("settings.startupReadFailed")}{" "}
          <button type="button" className="button" onClick={read}>
            {t("settings.startupRetry")}
          </button>
        </SettingNotice>
      )}
      {changeFailed !== null && (
        <SettingNotice>
          {t(changeFailed ? "settings.startupEnableFailed" : "settings.startupDisableFailed")}{" "}
          <button type="button" className="button" onClick={() => change(changeFailed)}>
            {t("settings.startupRetry")}
          </button>
        </SettingNotice>
      )}
    </>
  );
}

function General({ frame, close }: SettingsSectionProps) {
  const { t, setLocale } = useI18n();
  const config = appConfigStore().use();
  const [switcherError, setSwitcherError] = useState<string | null>(null);
  const automatic = LANGUAGES.find((language) => language.code === chooseLanguage(null, typeof navigator === "undefined" ? "" : navigator.language))!;

  const replayTour = () => {
    if (frame === "window") {
      void popoverAction("start-tour").catch(ignore).finally(close);
    } else {
      window.dispatchEvent(new Event("trovane:start-tour"));
    }
  };

  return (
    <SettingsSection title={t("settings.general")}>
      <Startup />
      <SettingCheck
        setting="logging"
        label={t("settings.logging")}
        checked={configLogging(config)}
        onChange={(on) => void appConfigStore().set({ logging: on })}
      />
      <SettingCheck
        setting="app-switcher"
        label={t("settings.appSwitcher")}
        hint={t("settings.appSwitcherHint")}
        checked={config.showInAppSwitcher === true}
        onChange={(on) => {
          setSwitcherError(null);
          void appConfigStore().set({ showInAppSwitcher: on });
          setAppSwitcherMode(on).catch((error: unknown) => setSwitcherError(describeError(error)));
        }}
      />
      {switcherError !== null && <SettingNotice>{switcherError}</SettingNotice>}
      {isWindows && <TaskbarRow />}
      <SettingRow setting="language" label={t("settings.language")}>
        <select
          className="settings-select"
          data-language
          value={configLanguage(config)}
          onChange={(event) => setLocale(event.currentTarget.value as Parameters<typeof setLocale>[0])}
        >
          <option value="auto">{`${t("settings.languageAuto")} · ${automatic.name}`}</option>
          {LANGUAGES.map((language) => (
            <option key={language.code} value={language.code}>
              {language.name}
            </option>
          ))}
        </select>
      </SettingRow>
      <SettingRow setting="tempUnit" label={t("settings.tempUnit")}>
        <select
          className="settings-select"
          data-temp-unit
          value={configTempUnit(config)}
          onChange={(event) => void appConfigStore().set({ tempUnit: event.currentTarget.value === "fahrenheit" ? "fahrenheit" : "celsius" })}
        >
          <option value="celsius">{t("settings.tempUnitCelsius")}</option>
          <option value="fahrenheit">{t("settings.tempUnitFahrenheit")}</option>
        </select>
      </SettingRow>
      <ShortcutRecorder
        setting="hotkey"
        labelKey="settings.hotkey.label"
        value={configHotkey(config)}
        defaultValue={DEFAULT_HOTKEY}
        clearable={false}
        register={setHotkey}
      />
      <ShortcutRecorder
        setting="libraryHotkey"
        labelKey="settings.libraryHotkey.label"
        hintKey="settings.libraryHotkey.hint"
        value={configLibraryHotkey(config)}
        defaultValue={DEFAULT_LIBRARY_HOTKEY}
        clearable
        register={setLibraryHotkey}
      />
      <ShortcutRecorder
        setting="noteHotkey"
        labelKey="settings.noteHotkey.label"
        hintKey="settings.noteHotkey.hint"
        value={configNoteHotkey(config)}
        defaultValue={DEFAULT_NOTE_HOTKEY}
        clearable
        register={setNoteHotkey}
      />
      <div className="settings-actions">
        <button type="button" className="button" data-replay-tour onClick={replayTour}>
          {t("tour.replay")}
        </button>
      </div>
    </SettingsSection>
  );
}

function TaskbarRow() {
  const { t } = useI18n();
  const config = appConfigStore().use();
  const [error, setError] = useState<string | null>(null);
  return (
    <>
      <SettingCheck
        setting="taskbar"
        label={t("settings.taskbar")}
        hint={t("settings.taskbarHint")}
        checked={config.taskbarDisabled !== true}
        onChange={(on) => {
          setError(null);
          void appConfigStore().set({ taskbarDisabled: !on });
          setTaskbarMode(on).catch((failure: unknown) => setError(describeError(failure)));
        }}
      />
      {error !== null && <SettingNotice>{error}</SettingNotice>}
    </>
  );
}
