import { isDevBuild } from "../commands/shell";
import { autostartDisabledByOs } from "../commands/deeplinks";
import { autostartDisable, autostartEnable, autostartIsEnabled, executableDir } from "../host";
import { CURRENT_PLATFORM, platformReady } from "../lib/platform";
import { describeError, moduleLogger } from "../log";
import { deviceStore, type DeviceRecord } from "../records";
import { createStore } from "../store";

// The start at log-in once the terms are accepted, and its repair when the
// desktop lost it, the program moved or the entry lacks "--autostart".

export const CURRENT_TERMS_VERSION = "1.5";

type AutostartKeys = Pick<DeviceRecord, "autostartPrimed" | "autostartPath" | "autostartArgsTagged" | "autostartRepairedForPath">;

export interface PrimeFacts {
  device: AutostartKeys;
  enabled: boolean;
  // The executable's folder; null when unknown.
  folder: string | null;
  // The desktop says the user turned the entry off.
  userOff: boolean;
  termsCurrent: boolean;
}

export interface PrimeDecision {
  enable: boolean;
  // Keys to write; undefined removes a key. Null: nothing to write.
  patch: Partial<Record<keyof AutostartKeys, string | boolean | undefined>> | null;
  line: string | null;
}

const NOTHING: PrimeDecision = { enable: false, patch: null, line: null };

// Whether the desktop's word on the entry is needed: it only counts for an
// entry that is gone or off while a registration was recorded.
export function needsOsVerdict(device: AutostartKeys, enabled: boolean): boolean {
  return device.autostartPrimed === true && !enabled && device.autostartPath !== undefined;
}

export function decidePrime({ device, enabled, folder, userOff, termsCurrent }: PrimeFacts): PrimeDecision {
  const path = device.autostartPath;
  const repaired = device.autostartRepairedForPath;
  if (device.autostartPrimed !== true) {
    if (!termsCurrent) return NOTHING;
    const patch: PrimeDecision["patch"] = { autostartPrimed: true, autostartPath: folder ?? undefined };
    if (!enabled) patch.autostartArgsTagged = true;
    return { enable: !enabled, patch, line: enabled ? null : "enabled by default on first run" };
  }
  if (!enabled && path !== undefined && (userOff || repaired === path)) {
    return {
      enable: false,
      patch: { autostartPath: undefined, autostartRepairedForPath: undefined },
      line: userOff
        ? "left off: the OS says the user turned it off (Task Manager) — treating it as an opt-out"
        : "left off: the login item was lost twice for the same path — treating it as an opt-out",
    };
  }
  const lost = !enabled && path !== undefined;
  const moved = enabled && path !== undefined && folder !== null && folder !== path;
  const untagged = enabled && device.autostartArgsTagged !== true;
  if (lost || moved || untagged) {
    const newPath = folder ?? path;
    return {
      enable: true,
      patch: { autostartPath: newPath, autostartArgsTagged: true, autostartRepairedForPath: lost ? newPath : undefined },
      line: lost ? "re-registered: the OS had lost the login item" : moved ? "re-registered: the app moved" : "re-registered: login item had no --autostart",
    };
  }
  if (enabled && repaired !== undefined) return { enable: false, patch: { autostartRepairedForPath: undefined }, line: null };
  return NOTHING;
}

export function withPatch(device: DeviceRecord, patch: NonNullable<PrimeDecision["patch"]>): DeviceRecord {
  const next: DeviceRecord = { ...device };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) delete next[key];
    else next[key] = value;
  }
  return next;
}

export interface PrimeDeps {
  applies(): Promise<boolean>;
  device(): Promise<DeviceRecord>;
  writeDevice(change: (current: DeviceRecord) => DeviceRecord): Promise<void>;
  termsCurrent(): Promise<boolean>;
  isEnabled(): Promise<boolean>;
  enable(): Promise<void>;
  disabledByOs(): Promise<boolean>;
  folder(): Promise<string | null>;
  log: { info(message: string): void; warn(message: string): void };
}

export async function primeAutostart(deps: PrimeDeps): Promise<void> {
  try {
    if (!(await deps.applies())) return;
    const device = await deps.device();
    const enabled = await deps.isEnabled();
    const primed = device.autostartPrimed === true;
    if (!primed && !(await deps.termsCurrent())) return;
    const folder = await deps.folder();
    const userOff = needsOsVerdict(device, enabled) ? await deps.disabledByOs().catch(() => false) : false;
    const decision = decidePrime({ device, enabled, folder, userOff, termsCurrent: true });
    if (decision.enable) await deps.enable();
    const patch = decision.patch;
    if (patch) await deps.writeDevice((current) => withPatch(current, patch));
    if (decision.line) deps.log.info(decision.line);
  } catch (error) {
    deps.log.warn(`prime failed: ${describeError(error)}`);
  }
}

interface LegalRecord {
  acceptedVersion?: string;
}

function windowDeps(): PrimeDeps {
  return {
    applies: async () => {
      await platformReady;
      return CURRENT_PLATFORM === "desktop" && !(await isDevBuild());
    },
    device: () => deviceStore().load(),
    writeDevice: (change) => deviceStore().mutate(change),
    termsCurrent: async () => {
      const legal = await createStore<LegalRecord>("legal", {}, { scope: "global" }).load();
      return legal.acceptedVersion === CURRENT_TERMS_VERSION;
    },
    isEnabled: autostartIsEnabled,
    enable: autostartEnable,
    disabledByOs: autostartDisabledByOs,
    folder: () => executableDir().catch(() => null),
    log: moduleLogger("autostart"),
  };
}

let primeRun: Promise<void> | null = null;

// Once per page; later callers (the onboarding's reopen) share the run.
export function primeAutostartOnce(): Promise<void> {
  primeRun ??= primeAutostart(windowDeps());
  return primeRun;
}

// The user's choice at the end of the first start or in the settings.
export function appliedPatch(enabled: boolean, folder: string | null): NonNullable<PrimeDecision["patch"]> {
  return enabled
    ? { autostartPrimed: true, autostartPath: folder ?? undefined, autostartArgsTagged: true, autostartRepairedForPath: undefined }
    : { autostartPrimed: true, autostartPath: undefined, autostartRepairedForPath: undefined };
}

export interface ApplyDeps {
  enable(): Promise<void>;
  disable(): Promise<void>;
  folder(): Promise<string | null>;
  writeDevice(change: (current: DeviceRecord) => DeviceRecord): Promise<void>;
}

export async function applyAutostart(enabled: boolean, deps: ApplyDeps): Promise<void> {
  await (enabled ? deps.enable() : deps.disable());
  const patch = appliedPatch(enabled, enabled ? await deps.folder() : null);
  await deps.writeDevice((current) => withPatch(current, patch));
}

export function applyAutostartHere(enabled: boolean): Promise<void> {
  const deps = windowDeps();
  return applyAutostart(enabled, { enable: deps.enable, disable: autostartDisable, folder: deps.folder, writeDevice: deps.writeDevice });
}

// Whether start at login is offered here: the desktop, outside a development build.
export function autostartApplies(): Promise<boolean> {
  return windowDeps().applies();
}
