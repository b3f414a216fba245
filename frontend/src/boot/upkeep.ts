import { orphanProfileStores } from "../commands/config";
import { describeError, moduleLogger } from "../log";
import { notificationHistory } from "../widgets/notif-history";

// The main window's upkeep after its first frame: the notification history,
// the orphaned alarm files and the start at log-in. A chunk of its own.

const log = moduleLogger("boot");

const ALARMS_STORE = "alarms.data";

export function orphanedAlarmWarnings(entries: readonly { profile: string; data: unknown }[]): string[] {
  return entries.flatMap(({ profile, data }) => {
    const alarms = (data as { alarms?: unknown } | null)?.alarms;
    if (!Array.isArray(alarms) || alarms.length === 0) return [];
    return [
      `quedaron ${alarms.length} alarma(s) en profiles/${profile}/${ALARMS_STORE}.json: Alarmas es GLOBAL desde la v0.239.0 y esa ruta ya no se lee. El archivo NO se tocó (es recuperable a mano).`,
    ];
  });
}

// Per-profile alarm files are no longer read; the user is told in the log and
// the files are left alone.
export async function checkOrphanedAlarmFiles(): Promise<void> {
  try {
    for (const warning of orphanedAlarmWarnings(await orphanProfileStores(ALARMS_STORE))) log.warn(warning);
  } catch (error) {
    log.warn(`no pude revisar si hay alarmas huérfanas en otro perfil: ${describeError(error)}`);
  }
}

// The notification history keeps its newest records.
export const trimNotificationHistory = (): Promise<void> => notificationHistory.trim();

// Copies the alarm widget's old history rows into the notification history
// once (flag `alarmsMigrated`).
export const migrateAlarmHistory = (): Promise<void> => import("../widgets/alarms/service").then((unit) => unit.migrateLegacyHistory());

// Beside the first render: the history upkeep in its order, the orphan check
// and the start at log-in.
export function runMainUpkeep(): void {
  void trimNotificationHistory()
    .then(migrateAlarmHistory)
    .catch((error: unknown) => log.warn(`historial de notificaciones: ${describeError(error)}`));
  void checkOrphanedAlarmFiles();
  void import("../shell/autostart").then((unit) => unit.primeAutostartOnce());
}
