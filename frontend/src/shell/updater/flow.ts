import { useSyncExternalStore } from "react";
import { isDevBuild } from "../../commands/shell";
import {
  checkForUpdate,
  setPendingUpdate,
  updateCheckSchedule,
  updateBeginInstall,
  updateEndInstall,
  updateInstallNative,
  updaterEndpointIsLocal,
  type OfferedUpdate,
} from "../../commands/updater";
import { currentLabel, listen } from "../../host";
import { errorText, moduleLogger } from "../../log";
import { deviceStore } from "../../records";
import {
  INITIAL_STATUS,
  UP_TO_DATE,
  isBelowFloor,
  nextSeenRecord,
  readSeenRecord,
  readUpdatePolicy,
  isStale,
  newBackoffStep,
  sameStatus,
  type SeenRecord,
  type UpdatePolicy,
  type UpdateStatus,
} from "./model";

// The page's update status: one per page, checked through the self-update
// service and reported to the back end, which reminds and auto-applies.

const log = moduleLogger("updater");

let status: UpdateStatus = INITIAL_STATUS;
const subscribers = new Set<(value: UpdateStatus) => void>();
let offered: OfferedUpdate | null = null;
let failures = 0;
let lastCheckMs = 0;
let inFlight: Promise<void> | null = null;
let updatesOff = false;
let seen: SeenRecord | null = null;
let devBuild: Promise<boolean> | null = null;
// The version the back end has downloaded and keeps on disk: installing it
// is only a restart.
let stagedVersion = "";

function setStatus(next: UpdateStatus): void {
  if (sameStatus(status, next)) return;
  status = next;
  for (const subscriber of [...subscribers]) subscriber(next);
}

export function updateStatus(): UpdateStatus {
  return status;
}

export function isStaged(current: UpdateStatus): boolean {
  return current.version !== "" && current.version === stagedVersion;
}

// The surfaces switch to restarting: they redraw with the same status.
function setStaged(version: string): void {
  if (version === stagedVersion) return;
  stagedVersion = version;
  status = { ...status };
  for (const subscriber of [...subscribers]) subscriber(status);
}

export function heldOffer(): OfferedUpdate | null {
  return offered;
}

export function subscribeUpdateStatus(subscriber: (value: UpdateStatus) => void): () => void {
  subscribers.add(subscriber);
  return () => {
    subscribers.delete(subscriber);
  };
}

export function useUpdateStatus(): UpdateStatus {
  return useSyncExternalStore(subscribeUpdateStatus, updateStatus);
}

function isDev(): Promise<boolean> {
  devBuild ??= isDevBuild().catch(() => false);
  return devBuild;
}

async function recordUpdateSeen(present: boolean, currentVersion: string, policy: UpdatePolicy): Promise<void> {
  try {
    const store = deviceStore();
    await store.load();
    const stored = readSeenRecord(store.get().updateSeen);
    const next = nextSeenRecord(stored, present, currentVersion, policy, Date.now());
    seen = next;
    const same = (stored === null && next === null) || (stored !== null && next !== null && JSON.stringify(stored) === JSON.stringify(next));
    if (same) return;
    await store.mutate((current) => {
      const copy = { ...current };
      if (next === null) delete copy.updateSeen;
      else copy.updateSeen = { ...next };
      return copy;
    });
    if (next !== null) {
      const floor = next.minSupported !== "" ? `, piso v${next.minSupported}` : "";
      log.info(`update pendiente desde ahora en esta máquina (corriendo v${next.currentVersion}${floor})`);
    }
  } catch {
    // The seen record is a nicety: the check goes on without it.
  }
}

// The back end owns the schedule: every check's end arms its next wake
// ("update-recheck"), and its back-off outlives this page. A page that starts
// inside the back-off takes it up instead of checking.
async function dueByBackEnd(): Promise<boolean> {
  const schedule = await updateCheckSchedule().catch(() => null);
  if (schedule === null) return true;
  failures = schedule.failures;
  return schedule.dueInMs === 0;
}

async function check(whenDue: boolean): Promise<void> {
  try {
    if ((await isDev()) && !(await updaterEndpointIsLocal().catch(() => false))) {
      offered = null;
      updatesOff = true;
      setStatus(UP_TO_DATE);
      return;
    }
    if (whenDue && !(await dueByBackEnd())) {
      offered = null;
      setStatus({ status: "error", version: "", required: false, reason: null });
      return;
    }
    const answer = await checkForUpdate();
    offered = answer;
    failures = 0;
    const policy = readUpdatePolicy(answer?.rawJson);
    const required = answer !== null && isBelowFloor(policy, answer.currentVersion);
    if (answer !== null) {
      log.info(`hay update disponible: v${answer.version}${required ? ` (OBLIGATORIA, piso v${policy.minSupported})` : ""}`);
      setStatus({ status: "available", version: answer.version, required, reason: required ? policy.reason : null });
    } else {
      log.info("al día");
      setStatus(UP_TO_DATE);
    }
    await recordUpdateSeen(answer !== null, answer?.currentVersion ?? "", policy);
  } catch (error) {
    offered = null;
    failures += 1;
    // Offline, every check fails the same way: one line per back-off step.
    if (newBackoffStep(failures)) log.error(`falló el chequeo: ${errorText(error)}`);
    setStatus({ status: "error", version: "", required: false, reason: null });
  }
}

// `whenDue`: a check the page makes on its own (its first, a popover show),
// which waits out the back end's back-off; one the user or an install asks
// for goes ahead.
export function runUpdateCheck(forced = false, whenDue = !forced): Promise<void> {
  if (inFlight !== null) return inFlight;
  // Updates off stops every check of the page.
  if (updatesOff) return Promise.resolve();
  if (!forced && status.status !== "unknown") return Promise.resolve();
  setStatus({ ...status, status: "checking" });
  inFlight = check(whenDue).finally(() => {
    inFlight = null;
    lastCheckMs = Date.now();
    const available = status.status === "available";
    void setPendingUpdate({
      version: available ? status.version : null,
      required: available && status.required,
      firstSeenMs: seen?.firstSeenMs ?? 0,
      lastNagMs: seen?.lastNagMs ?? 0,
    }).catch(() => undefined);
  });
  return inFlight;
}

export function checkIfStale(): void {
  const since = lastCheckMs === 0 ? Infinity : Date.now() - lastCheckMs;
  if (isStale(status.status, since)) void runUpdateCheck(true, true);
}

export async function markNagged(): Promise<void> {
  log.info("el back end mostró su aviso de update");
  try {
    const store = deviceStore();
    await store.load();
    const stored = readSeenRecord(store.get().updateSeen);
    if (stored === null) return;
    const next = { ...stored, lastNagMs: Date.now() };
    await store.mutate((current) => ({ ...current, updateSeen: { ...next } }));
    seen = next;
  } catch {
    // Ignored: the next reminder is computed from what the store holds.
  }
}

// Installs the offer; `onInstalling` is told once the download is in.
export async function installOfferedUpdate(offer: OfferedUpdate, onInstalling?: () => void): Promise<void> {
  const label = currentLabel();
  if (label !== "main" && label !== "") {
    log.info(`instalando v${offer.version} por el camino nativo (ventana secundaria)`);
    if ((await updateInstallNative(offer.rid)) !== true) throw new Error("native install did not complete");
    return;
  }
  await runUpdateCheck(true);
  const target = offered ?? offer;
  if (target.version !== offer.version) log.info(`ofrecida v${offer.version}, pero ya salió v${target.version}: instalo esa`);
  // A lock request that failed is no lock: nothing is downloaded without it.
  const lock = await updateBeginInstall(target.version);
  if (lock === "busy") {
    log.error(`v${target.version}: otra instalación tuvo el candado más de 10 min — no bajo nada`);
    throw new Error("another update is still being installed");
  }
  log.info(`instalando v${target.version}: bajando…`);
  try {
    await target.downloadAndInstall((message) => {
      if (message.event === "Finished") {
        log.info("bajado — instalando");
        onInstalling?.();
      }
    });
  } catch (error) {
    log.error(`falló la instalación de v${target.version}: ${errorText(error)}`);
    void updateEndInstall().catch(() => undefined);
    throw error;
  }
}

// The popover's page listens for the back end's re-check, its staged
// download and its reminder.
export function startUpdateListeners(): () => void {
  const stops = [
    listen("update-recheck", () => {
      log.info("chequeo programado: disparando (deadline del back end)");
      void runUpdateCheck(true);
    }),
    listen<unknown>("update-staged", (event) => setStaged(typeof event.payload === "string" ? event.payload : "")),
    listen("update-nagged", () => void markNagged()),
  ];
  return () => {
    for (const stop of stops) void stop.then((unlisten) => unlisten()).catch(() => undefined);
  };
}

// For tests: the page's module as it starts.
export function resetUpdateFlow(): void {
  status = INITIAL_STATUS;
  subscribers.clear();
  offered = null;
  failures = 0;
  lastCheckMs = 0;
  inFlight = null;
  updatesOff = false;
  seen = null;
  devBuild = null;
  stagedVersion = "";
}
