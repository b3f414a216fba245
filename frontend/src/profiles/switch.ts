import { describeError } from "../log";
import { DEFAULT_PROFILE_ID, isWellFormedProfileId } from "../lib/profile-ids";
import { windowActionAtSwitch } from "./window-rule";

export const PROFILE_CHANGED = "profile-changed";

export type PreSwitchHook = () => unknown;

export interface SwitchLog {
  warn(message: string): void;
}

export interface SwitchDeps {
  activeProfileId(): Promise<string>;
  knownProfileIds(): Promise<string[]>;
  windowLabels(): Promise<string[]>;
  requestFlush(labels: string[]): Promise<string[]>;
  commitDeferred(): Promise<void>;
  awaitPendingWrites(): Promise<void>;
  // Writes activeProfile of the device record and saves it.
  saveActivePointer(id: string): Promise<void>;
  setActiveProfile(id: string): unknown;
  reloadProfileStores(): Promise<void>;
  closeWindow(label: string): Promise<void>;
  destroyWindow(label: string): Promise<void>;
  emitProfileChanged(id: string): Promise<void>;
  deleteProfileData(id: string): Promise<void>;
  removeFromList(id: string): Promise<void>;
  log: SwitchLog;
}

export type DeleteResult = { ok: true } | { error: string };

// Switches and deletes run one at a time in call order, so a second switch
// starts only after the first announced "profile-changed".
export class ProfileSwitcher {
  private readonly deps: SwitchDeps;
  private chain: Promise<unknown> = Promise.resolve();
  private preSwitchHook: PreSwitchHook | null = null;

  constructor(deps: SwitchDeps) {
    this.deps = deps;
  }

  setPreSwitchHook(hook: PreSwitchHook | null): void {
    this.preSwitchHook = hook;
  }

  switchProfile(id: string): Promise<boolean> {
    return this.enqueue(() => this.runSwitch(id));
  }

  deleteProfile(id: string): Promise<DeleteResult> {
    return this.enqueue(() => this.runDelete(id));
  }

  private enqueue<T>(run: () => Promise<T>): Promise<T> {
    const result = this.chain.then(run);
    this.chain = result.catch(() => {});
    return result;
  }

  private async runSwitch(requested: string): Promise<boolean> {
    const { deps } = this;
    const id = requested.trim() === "" ? DEFAULT_PROFILE_ID : requested;
    if (id === (await deps.activeProfileId())) return false;
    if (!isWellFormedProfileId(id)) {
      deps.log.warn(`switch rechazado: id inválido ${JSON.stringify(id)}`);
      return false;
    }
    if (!(await deps.knownProfileIds()).includes(id)) {
      deps.log.warn(`switch rechazado: el perfil ${id} no está en profiles.json`);
      return false;
    }

    try {
      const others = (await deps.windowLabels()).filter((label) => label !== "main");
      const silent = await deps.requestFlush(others);
      if (silent.length > 0) {
        deps.log.warn(`cambio de perfil: ${silent.length} ventana(s) no confirmaron su guardado a tiempo (${silent.join(", ")}); sigo igual`);
      }
    } catch (error) {
      deps.log.warn(`no pude pedir el guardado previo al switch: ${describeError(error)}`);
    }

    let failure: { error: unknown } | null = null;
    try {
      // The popover unmounts its widget views here; they come back on
      // "profile-changed", which is why a failing hook still ends in that event.
      await this.preSwitchHook?.();
      await deps.commitDeferred();
      await deps.awaitPendingWrites();
      await deps.saveActivePointer(id);
      await deps.setActiveProfile(id);
      await deps.reloadProfileStores();
      await this.applyWindowRule();
    } catch (error) {
      failure = { error };
    }
    const now = await deps.activeProfileId().catch(() => id);
    await deps.emitProfileChanged(now).catch((error: unknown) => {
      failure ??= { error };
    });
    if (failure !== null) throw failure.error;
    return true;
  }

  // Every window gets its action; the first failure fails the step.
  private async applyWindowRule(): Promise<void> {
    const { deps } = this;
    const outcomes = await Promise.allSettled(
      (await deps.windowLabels()).map((label) => {
        const action = windowActionAtSwitch(label);
        if (action === "destroy") return deps.destroyWindow(label);
        if (action === "close") return deps.closeWindow(label);
        return Promise.resolve();
      }),
    );
    const failed = outcomes.find((outcome): outcome is PromiseRejectedResult => outcome.status === "rejected");
    if (failed !== undefined) throw failed.reason;
  }

  private async runDelete(id: string): Promise<DeleteResult> {
    const { deps } = this;
    if (id === DEFAULT_PROFILE_ID) return { ok: true };
    try {
      if (id === (await deps.activeProfileId())) {
        await this.runSwitch(DEFAULT_PROFILE_ID);
        if (id === (await deps.activeProfileId())) return { error: `el perfil ${id} sigue activo` };
      }
    } catch (error) {
      // Still active, or half switched: its data must not go from under it.
      return { error: describeError(error) };
    }
    try {
      await deps.deleteProfileData(id);
    } catch (error) {
      const text = describeError(error);
      deps.log.warn(`no pude borrar los datos del perfil ${id}: ${text}`);
      return { error: text };
    }
    await deps.removeFromList(id);
    return { ok: true };
  }
}
