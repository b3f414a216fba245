import { orphanProfileStores } from "../commands/config";
import { describeError, moduleLogger } from "../log";
import { appConfigStore, LEGACY_LAYOUT_KEYS, hasLegacyLayout, type AppConfig } from "../records";
import { primeAutostartOnce } from "../shell/autostart";
import { layoutStore } from "../shell/stores";
import type { Layout } from "../widgets/layout";

// The main window's start-up chores beside the render: the one-time layout
// move, the history upkeep, the orphaned alarm files and the trash sweep.

const log = moduleLogger("boot");

export const TRASH_SWEEP_DELAY_MS = 15_000;
const ALARMS_STORE = "alarms.data";

// The legacy layout keys of app.config that the layout store does not hold
// yet; a key the layout already has keeps the layout's value.
export function legacyLayoutPatch(config: AppConfig, layout: Layout): Partial<Layout> {
  const patch: Record<string, unknown> = {};
  for (const key of LEGACY_LAYOUT_KEYS) {
    if (config[key] === undefined || layout[key] !== undefined) continue;
    patch[key] = config[key];
  }
  return patch as Partial<Layout>;
}

export function withoutLegacyLayout(config: AppConfig): AppConfig {
  const rest: AppConfig = { ...config };
  for (const key of LEGACY_LAYOUT_KEYS) delete rest[key];
  return rest;
}

// Moves the layout out of app.config into the store "layout". The layout is
// written first, so a failure between the two writes leaves the keys in
// app.config for the next start rather than losing them.
export async function migrateLayoutOnce(): Promise<void> {
  const config = await appConfigStore().load();
  if (!LEGACY_LAYOUT_KEYS.some((key) => config[key] !== undefined)) return;
  if (hasLegacyLayout(config)) {
    const layout = await layoutStore().load();
    const patch = legacyLayoutPatch(config, layout);
    if (Object.keys(patch).length > 0) await layoutStore().mutate((current) => ({ ...patch, ...current }));
    log.info(`layout movido de app.config: ${Object.keys(patch).join(", ") || "nada nuevo"}`);
  }
  await appConfigStore().mutate(withoutLegacyLayout);
}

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

// FIXME: the notification history ("notif.history") belongs to the alerts
// front end, which does not exist yet; trimming it waits for it.
export async function trimNotificationHistory(): Promise<void> {}

// FIXME: merges the alarm widget's old history rows into the notification
// history once (flag `alarmsMigrated`); needs the notification history's
// records, which do not exist yet.
export async function migrateAlarmHistory(): Promise<void> {}

// FIXME: records native-notification deliveries into the notification
// history, once the alerts front end exists.
export function recordNotificationDeliveries(): void {}

// FIXME: the alarm schedule hub: the main window owns its health state and
// answers the other windows; built with the alarms front end.
export function ownAlarmSchedule(): void {}

// FIXME: the other non-light windows ask the main window once for the alarm
// schedule's health; built with the alarms front end.
export function askAlarmScheduleHealth(): void {}

// FIXME: mirrors "float-changed" into the floats registry, which arrives with
// the floating windows.
export function mirrorFloatChanges(): void {}

// FIXME: sweeps the instance trash of the active profile (profiles/trash.ts
// holds the rules); the host offers no listing of a store folder yet, so
// there is nothing to sweep with.
export async function sweepInstanceTrashNow(): Promise<void> {}

export function scheduleInstanceTrashSweep(): void {
  setTimeout(() => void sweepInstanceTrashNow().catch(() => undefined), TRASH_SWEEP_DELAY_MS);
}

// Beside the first render: the history upkeep in its order, the orphan check
// and the start at log-in.
export function runMainUpkeep(): void {
  void trimNotificationHistory()
    .then(migrateAlarmHistory)
    .catch((error: unknown) => log.warn(`historial de notificaciones: ${describeError(error)}`));
  void checkOrphanedAlarmFiles();
  void primeAutostartOnce();
}
