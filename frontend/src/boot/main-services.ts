import { deleteConfigFile } from "../commands/config";
import { listFolder } from "../commands/files";
import { appDataDir } from "../host";
import { sweepInstanceTrash, type SweepDeps } from "../lib/profile-trash";
import { describeError, moduleLogger } from "../log";
import { activeProfileId } from "../store";
import { appConfigStore, LEGACY_LAYOUT_KEYS, hasLegacyLayout, type AppConfig } from "../records";
import { layoutStore } from "../shell/stores";
import type { Layout } from "../widgets/layout";
import type { ModuleRegistry } from "../widgets";
import { firstFramePainted } from "../lib/first-frame";
import { provideNotificationSchedule } from "../widgets/pomodoro/notify";

// The main window's start-up chores beside the render: the one-time layout
// copy and the trash sweep (the upkeep after the first frame is in ./upkeep).
// The widget registry and the floats' code are not in the page's entry: the
// chores that need them load them.

const log = moduleLogger("boot");

export const TRASH_SWEEP_DELAY_MS = 15_000;

// The legacy layout keys of app.config, to become the layout store's first
// value; null when there are none or the layout store already has data (its
// own arrangement wins over what an older version left in app.config).
export function legacyLayoutMove(config: AppConfig, layout: Layout): Partial<Layout> | null {
  if (!hasLegacyLayout(config) || Object.keys(layout).length > 0) return null;
  const patch: Record<string, unknown> = {};
  for (const key of LEGACY_LAYOUT_KEYS) if (config[key] !== undefined) patch[key] = config[key];
  return patch as Partial<Layout>;
}

// Copies the layout an older version kept in app.config into the store
// "layout" while that store has none yet. app.config keeps the keys.
export async function migrateLayoutOnce(): Promise<void> {
  // Both are read side by side: the shell needs the layout store anyway.
  const [config, layout] = await Promise.all([appConfigStore().load(), layoutStore().load()]);
  if (!hasLegacyLayout(config)) return;
  const move = legacyLayoutMove(config, layout);
  if (move === null) return;
  await layoutStore().mutate((current) => (Object.keys(current).length > 0 ? current : { ...move }));
  log.info(`layout movido de app.config: ${Object.keys(move).join(", ")}`);
}

// The notification history records every notice the back end reports and
// keeps the tray's unread bell in step.
export function recordNotificationDeliveries(): void {
  void import("../widgets/notif-history")
    .then((unit) => unit.notificationHistory.start())
    .catch((error: unknown) => log.warn(`historial de notificaciones: ${describeError(error)}`));
}

// The schedules' code is a chunk of its own, fetched after the first frame
// (their listeners would wait for that frame in any case).
const alarmScheduleCode = () => firstFramePainted().then(() => import("../widgets/schedule"));

// The main window owns the alarm schedule and answers the other windows.
export function ownAlarmSchedule(): void {
  void alarmScheduleCode()
    .then((unit) => unit.serveScheduleHealth())
    .catch((error: unknown) => log.warn(`no pude atender los pedidos del schedule de alarmas: ${describeError(error)}`));
}

// Widgets that schedule notifications reach the one notification schedule;
// its code loads with the first list a widget hands over.
export function provideNotifications(): void {
  let code: Promise<typeof import("../widgets/notify-schedule")> | null = null;
  provideNotificationSchedule({
    setScheduledNotifications: (owner, items) => {
      code ??= import("../widgets/notify-schedule");
      return code.then((unit) => unit.notificationSchedule.setScheduledNotifications(owner, items));
    },
  });
}

// The other non-light windows mirror the main window's schedule health.
export function askAlarmScheduleHealth(): void {
  void alarmScheduleCode()
    .then((unit) => unit.followScheduleHealth())
    .catch((error: unknown) => log.warn(`no pude seguir la salud del schedule de alarmas: ${describeError(error)}`));
}

// The ids of the enabled widgets that have a float view.
export function floatableModules(registry: ModuleRegistry, disabled: readonly string[] | undefined): string[] {
  const off = new Set(disabled ?? []);
  return registry
    .getAvailable()
    .filter((module) => module.float !== undefined && !off.has(module.id))
    .map((module) => module.id)
    .sort();
}

// Mirrors "float-changed" into the store "floats", and reopens the remembered
// floats once the layout (the disabled widgets) is read, again whenever the
// set of floatable widgets changes: a plugin that registers later gets its
// floats back then.
export function mirrorFloatChanges(): void {
  void Promise.all([import("../shell/floats"), import("../widgets")])
    .then(([unit, { registry }]) => {
      const floats = unit.floatRestorer();
      void floats.watch().catch((error: unknown) => log.warn(`floats: ${describeError(error)}`));
      let last: string | null = null;
      const known = (id: string) => registry.getAll().some((module) => module.id === id);
      const run = () => {
        const floatable = floatableModules(registry, layoutStore().get().disabledModules);
        const key = floatable.join(",");
        if (key === last) return;
        last = key;
        void floats.restore(floatable, known).then(() => floats.reconcile(floatable, known));
      };
      return layoutStore()
        .load()
        .then(() => {
          run();
          registry.subscribe(run);
          layoutStore().subscribe(run);
        });
    })
    .catch((error: unknown) => log.warn(`floats: ${describeError(error)}`));
}

// The host's side of the sweep: the active profile's store folder listed
// through list_folder, stores deleted by name, the widget type told.
async function hostSweepDeps(): Promise<SweepDeps> {
  const { registry } = await import("../widgets");
  return {
    activeProfileId,
    listFiles: async (folder, max) => {
      const root = await appDataDir();
      const listing = await listFolder(`${root.replace(/\/+$/, "")}/${folder}`, ["json"], max);
      return listing.entries.map((entry) => entry.name);
    },
    deleteStore: (name) => deleteConfigFile(name),
    instanceRemovedHandler: (widgetType) => registry.find(widgetType)?.onInstanceRemoved ?? null,
  };
}

// Removes the trashed instance stores an interrupted run left behind.
export async function sweepInstanceTrashNow(deps?: SweepDeps, nowMs = Date.now()): Promise<void> {
  const removed = await sweepInstanceTrash(deps ?? (await hostSweepDeps()), nowMs);
  if (removed > 0) log.info(`papelera de instancias: ${removed} borrada(s)`);
}

export function scheduleInstanceTrashSweep(): void {
  setTimeout(() => void sweepInstanceTrashNow().catch(() => undefined), TRASH_SWEEP_DELAY_MS);
}
