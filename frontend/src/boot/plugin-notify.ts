import { openNotificationSettings, postNotification } from "../commands/notifications";
import { isPermissionGranted, requestPermission } from "../host";
import { appConfigStore, configMutedModules, configNotifications } from "../records";
import { notify as notifyWithHistory, notifyTestOf } from "../widgets/notif-history";
import {
  mergeSchedules,
  NOTIF_LATE_GRACE_MS,
  notificationsAllowed,
  planNotificationPush,
  PUSH_TIMEOUT_MS,
  scheduledId,
  setScheduledNotifications,
  type NotifEntry,
} from "../widgets/notify-schedule";
import type { PluginNotify } from "./plugin-sdk";

// The SDK's notification helpers. Their code comes with the plugin host's
// chunk, which fills them in before it loads any plugin.

export interface NotifyRequest {
  title: string;
  body?: string;
  source?: string;
  [field: string]: unknown;
}

const notificationsMuted = (source: string): boolean =>
  configMutedModules(appConfigStore().get()).includes(source === "countdown-float" ? "countdown" : source);

export function pluginNotifyTable(): PluginNotify {
  return {
    notify: async (request: NotifyRequest) => (await notifyWithHistory(request.source ?? "", request.title, request.body ?? "")) === "os",
    // With a source (a plugin's own copy), the test is that source's real notification.
    notifyTest: async (title: string, body: string, source?: string) => {
      if (source !== undefined) return (await notifyTestOf(source, title, body)) === "os";
      try {
        await postNotification(title, body);
        return true;
      } catch {
        return false;
      }
    },
    notificationsMuted,
    notificationsAllowed,
    notificationsEnabled: () => configNotifications(appConfigStore().get()),
    notificationPermission: async () => ((await isPermissionGranted().catch(() => false)) ? "granted" : "denied"),
    requestNotificationPermission: () => requestPermission(),
    scheduledId,
    setScheduledNotifications: (source: string, items: readonly NotifEntry[]) => setScheduledNotifications(source, items),
    planNotificationPush,
    mergeSchedules,
    openNotificationSettings,
    NOTIF_LATE_GRACE_MS,
    PUSH_TIMEOUT_MS,
  };
}
