import { useEffect, useState } from "react";
import { setAlertsOnAllScreens } from "../../../commands/alerts";
import { openNotificationSettings } from "../../../commands/notifications";
import { setDeferAlertsInGames, setPresentationAutoDetect, setPresentationMode } from "../../../commands/presentation";
import { availableMonitors } from "../../../host";
import { useI18n } from "../../../i18n";
import { isWindows } from "../../../lib/platform";
import { isMainWindow } from "../../../lib/session";
import { describeError, moduleLogger } from "../../../log";
import { appConfigStore, configMutedModules, configNotifications, deviceAlertsOnAllScreens, deviceFlag, deviceStore } from "../../../records";
import { notificationSources, registry, useRegistry } from "../../../widgets";
import { notify } from "../../../widgets/notif-history";
import { presentationAutoActive, presentationClient, presentationMinutesLeft, usePresentation } from "../../presentation";
import { SettingCheck, SettingNotice, SettingRow, SettingsSection } from "../controls";
import type { SettingsSectionProps } from "../frame";
import { recordCount, withToggled } from "./model";
import { ConfirmRow, notificationHistoryStore, useLabel, usePermission } from "./parts";
import "./sections.css";

// The sections that end the preferences pane: notifications, on-screen
// alerts and presentation mode.
export function NotificationSections(props: SettingsSectionProps) {
  return (
    <>
      <NotificationsSection close={props.close} />
      <AlertsSection />
      <PresentationSection />
    </>
  );
}

function NotificationsSection({ close }: { close: () => void }) {
  const { t } = useI18n();
  const config = appConfigStore().use();
  const enabled = configNotifications(config);
  const { permission, request } = usePermission();
  const [hint, setHint] = useState(false);

  const setEnabled = (on: boolean) => {
    setHint(false);
    void appConfigStore().mutate((current) => ({ ...current, notifications: on }));
    if (on && permission === "default") void request();
  };

  const test = async () => {
    setHint(false);
    const granted = permission === "default" ? await request() : permission;
    if (granted !== "granted") {
      setHint(true);
      return;
    }
    // Through the front end's own notify, so the log and the centre keep it.
    const via = await notify("settings", t("settings.notifications.testTitle"), t("settings.notifications.testBody")).catch(() => "suppressed");
    if (via !== "os") setHint(true);
  };

  const permissionText = { granted: "permGranted", denied: "permDenied", default: "permDefault" } as const;
  return (
    <SettingsSection setting="notifications" title={t("settings.notifications.title")}>
      <SettingCheck label={t("settings.notifications.enable")} checked={enabled} onChange={setEnabled} />
      {enabled && permission !== null && (
        <SettingRow label={t(`settings.notifications.${permissionText[permission]}`)}>
          {permission === "default" && (
            <button type="button" className="button" onClick={() => void request()}>
              {t("settings.notifications.request")}
            </button>
          )}
          {permission === "denied" && (
            <button
              type="button"
              className="button"
              data-notification-settings
              onClick={() => void openNotificationSettings().catch((error: unknown) => log.warn(`open_notification_settings: ${describeError(error)}`))}
            >
              {t("settings.notifications.openSettings")}
            </button>
          )}
          <button type="button" className="button" data-notification-test disabled={permission === "denied"} onClick={() => void test()}>
            {t("settings.notifications.test")}
          </button>
        </SettingRow>
      )}
      {hint && <SettingNotice>{t("settings.notifications.deniedHint")}</SettingNotice>}
      <NotifyingWidgets />
      <NotificationLog close={close} />
    </SettingsSection>
  );
}

function NotifyingWidgets() {
  const { t } = useI18n();
  const label = useLabel();
  const available = useRegistry(registry);
  const muted = configMutedModules(appConfigStore().use());
  const sources = notificationSources(available);
  const setMuted = (id: string, mute: boolean) =>
    void appConfigStore().mutate((current) => ({ ...current, notificationsMutedModules: withToggled(configMutedModules(current), id, mute) }));
  return (
    <div className="settings-subgroup" data-setting="notifications-widgets">
      <h4 className="settings-subgroup-title">{t("settings.notifications.widgets")}</h4>
      {sources.length === 0 && <p className="settings-hint">{t("settings.notifications.noWidgets")}</p>}
      {sources.map((source) => (
        <SettingCheck
          key={source.id}
          label={label(source.nameKey, source.name)}
          checked={!muted.includes(source.id)}
          onChange={(on) => setMuted(source.id, !on)}
        />
      ))}
    </div>
  );
}

function NotificationLog({ close }: { close: () => void }) {
  const { t, tn } = useI18n();
  const store = notificationHistoryStore();
  const count = recordCount(store.use().records);
  const [asking, setAsking] = useState(false);
  const [cleared, setCleared] = useState(false);

  const clear = () => {
    setAsking(false);
    store
      .mutate((current) => ({ ...current, records: [] }))
      .then(
        () => setCleared(true),
        () => undefined,
      );
  };

  return (
    <div className="settings-subgroup" data-setting="notifications-history">
      <h4 className="settings-subgroup-title">{t("settings.notifications.history")}</h4>
      <SettingRow
        label={<span data-history-count>{count === 0 ? t("settings.notifications.historyEmpty") : tn("settings.notifications.historyCount", count)}</span>}
      >
        {/* The notification centre is the popover's: only the sheet over it offers it, and makes way. */}
        {count > 0 && isMainWindow() && (
          <button
            type="button"
            className="button"
            data-open-notif-center
            onClick={() => {
              window.dispatchEvent(new Event("trovane:open-notif-center"));
              close();
            }}
          >
            {t("notifCenter.open")}
          </button>
        )}
        {count > 0 && !asking && (
          <button
            type="button"
            className="button"
            onClick={() => {
              setCleared(false);
              setAsking(true);
            }}
          >
            {t("settings.notifications.clearHistory")}
          </button>
        )}
      </SettingRow>
      {asking && (
        <ConfirmRow
          question={t("settings.notifications.confirmClearHistory")}
          yes={t("common.save")}
          no={t("settings.icloud.no")}
          onYes={clear}
          onNo={() => setAsking(false)}
        />
      )}
      {cleared && <SettingNotice tone="info">{t("settings.notifications.historyCleared")}</SettingNotice>}
    </div>
  );
}

const log = moduleLogger("settings");

// Stored first, so that the next start reads the same choice the windows follow now.
async function saveAlertsOnAllScreens(on: boolean): Promise<void> {
  await deviceStore().mutate((current) => ({ ...current, alertsOnAllScreens: on }));
  await setAlertsOnAllScreens(on).catch((error: unknown) => log.warn(`set_alerts_on_all_screens(${on}) falló: ${describeError(error)}`));
}

function AlertsSection() {
  const { t, tn } = useI18n();
  const device = deviceStore().use();
  const [screens, setScreens] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    availableMonitors().then(
      (monitors) => live && setScreens(Array.isArray(monitors) ? monitors.length : null),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <SettingsSection title={t("settings.alerts.title")}>
      <SettingCheck
        label={t("settings.alerts.allScreens")}
        hint={t("settings.alerts.allScreensHint")}
        checked={deviceAlertsOnAllScreens(device)}
        onChange={(on) => void saveAlertsOnAllScreens(on)}
      />
      {screens !== null && screens > 0 && <p className="settings-hint">{tn("settings.alerts.screensNow", screens)}</p>}
    </SettingsSection>
  );
}

// Manual mode is the back end's alone (it ends by itself); the two settings
// are stored first, so that the next start reads what the watcher follows now.
function PresentationSection() {
  const { t } = useI18n();
  const device = deviceStore().use();
  const state = usePresentation();
  const minutes = presentationMinutesLeft(state);

  const change = (command: string, send: Promise<void>) =>
    void send.catch((error: unknown) => {
      log.warn(`${command}: ${describeError(error)}`);
      return presentationClient().refresh();
    });
  const saveFlag = async (key: "presentationAutoDetect" | "deferAlertsInGames", on: boolean, send: (on: boolean) => Promise<void>) => {
    await deviceStore().mutate((current) => ({ ...current, [key]: on }));
    change(key, send(on));
  };

  return (
    <SettingsSection setting="presentation" title={t("settings.presentation.title")} hint={t("settings.presentation.hint")}>
      <SettingCheck
        setting="presentation-manual"
        label={t("settings.presentation.enable")}
        checked={state.manual}
        onChange={(on) => change("set_presentation_mode", setPresentationMode(on))}
      />
      {state.manual && minutes > 0 && <p className="settings-hint">{t("settings.presentation.autoOff", { min: minutes })}</p>}
      {presentationAutoActive(state) && <SettingNotice tone="info">{t("settings.presentation.autoActive")}</SettingNotice>}
      <SettingCheck
        setting="presentation-autodetect"
        label={t("settings.presentation.autoDetect")}
        hint={t("settings.presentation.autoDetectHint")}
        checked={deviceFlag(device, "presentationAutoDetect")}
        onChange={(on) => void saveFlag("presentationAutoDetect", on, setPresentationAutoDetect)}
      />
      {isWindows && (
        <SettingCheck
          setting="presentation-games"
          label={t("settings.presentation.deferInGames")}
          hint={t("settings.presentation.deferInGamesHint")}
          checked={deviceFlag(device, "deferAlertsInGames")}
          onChange={(on) => void saveFlag("deferAlertsInGames", on, setDeferAlertsInGames)}
        />
      )}
      {isWindows && state.defers && <SettingNotice tone="info">{t("settings.presentation.deferActive")}</SettingNotice>}
    </SettingsSection>
  );
}
