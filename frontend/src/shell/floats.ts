import { closeFloat, FLOAT_CORNERS, floatList, openFloat, type FloatCorner, type FloatRecord, type OpenFloatArgs } from "../commands/widgets";
import { listen } from "../host/events";
import { floatsEnabled } from "../lib/floats-enabled";
import { errorText, moduleLogger } from "../log";
import { canonical, createStore, type StoreHandle } from "../store";

// The floating windows across restarts: the main window mirrors every list
// the back end sends with "float-changed" into the global store "floats" and
// reopens what the store still holds at the next start.

export const FLOAT_CHANGED = "float-changed";
export { FLOAT_CORNERS };
export const MAX_FLOATS = 4;
const TITLE_LIMIT = 120;

const log = moduleLogger("float");

export interface FloatEntry {
  moduleId: string;
  id: string;
  payload: unknown;
  corner: FloatCorner;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  title?: string;
}

export interface FloatsState {
  version: 1;
  open: Record<string, FloatEntry>;
}

export const DEFAULT_FLOATS: FloatsState = { version: 1, open: {} };

const FLOAT_LABEL = /^float-([a-z0-9-]{1,64}):([a-z0-9]{1,32})$/;

export function parseFloatLabel(label: string): { moduleId: string; id: string } | null {
  const match = FLOAT_LABEL.exec(label);
  return match ? { moduleId: match[1]!, id: match[2]! } : null;
}

export function normalizeFloatCorner(value: unknown): FloatCorner {
  return FLOAT_CORNERS.includes(value as FloatCorner) ? (value as FloatCorner) : "tr";
}

export function floatDisplayTitle(parts: { title: string; moduleId: string; familyName: string; shortName: string }): string {
  const title = parts.title.trim();
  return title !== "" && title !== parts.moduleId && title !== parts.familyName ? title : parts.shortName;
}

export { floatsEnabled };

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

// One entry by the rules of the store; the module id and id come from the label.
function entryOf(label: string, value: Record<string, unknown>): FloatEntry | null {
  const parsed = parseFloatLabel(label);
  if (parsed === null || !("payload" in value)) return null;
  const entry: FloatEntry = { ...parsed, payload: value.payload, corner: normalizeFloatCorner(value.corner) };
  if (finite(value.width) && finite(value.height) && value.width > 0 && value.height > 0) {
    entry.width = value.width;
    entry.height = value.height;
  }
  if (finite(value.x) && finite(value.y)) {
    entry.x = value.x;
    entry.y = value.y;
  }
  if (typeof value.title === "string" && value.title !== "") entry.title = value.title.slice(0, TITLE_LIMIT);
  return entry;
}

export function sanitizeFloatsState(stored: unknown): FloatsState {
  const open: Record<string, FloatEntry> = {};
  const members = isRecord(stored) && isRecord(stored.open) ? stored.open : {};
  for (const [label, value] of Object.entries(members)) {
    if (Object.keys(open).length >= MAX_FLOATS) break;
    const parsed = parseFloatLabel(label);
    if (parsed === null || !isRecord(value)) continue;
    if (("moduleId" in value && value.moduleId !== parsed.moduleId) || ("id" in value && value.id !== parsed.id)) continue;
    const entry = entryOf(label, value);
    if (entry !== null) open[label] = entry;
  }
  return { version: 1, open };
}

const sameEntries = (a: Record<string, FloatEntry>, b: Record<string, FloatEntry>): boolean => canonical(a) === canonical(b);

// The state for the back end's list, followed by the entries held back (waiting
// for their module, or left from a failed reopening) that the list lacks; the
// current state itself when nothing differs.
export function floatsStateFromList(current: FloatsState, list: readonly FloatRecord[], held: ReadonlyMap<string, FloatEntry> = new Map()): FloatsState {
  const open: Record<string, FloatEntry> = {};
  for (const record of list) {
    if (Object.keys(open).length >= MAX_FLOATS) break;
    if (parseFloatLabel(record.label) === null) continue;
    const entry = entryOf(record.label, record as unknown as Record<string, unknown>);
    if (entry !== null) open[record.label] = entry;
  }
  for (const [label, entry] of held) {
    if (Object.keys(open).length >= MAX_FLOATS) break;
    if (!(label in open)) open[label] = entry;
  }
  return sameEntries(current.open, open) ? current : { version: 1, open };
}

export interface FloatsDeps {
  store: StoreHandle<FloatsState>;
  openFloat(args: OpenFloatArgs): Promise<FloatRecord>;
  floatList(): Promise<FloatRecord[]>;
  closeFloat(label: string): Promise<boolean>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  enabled(): boolean;
}

let floatsStore: StoreHandle<FloatsState> | null = null;
export function floatsStoreHandle(): StoreHandle<FloatsState> {
  floatsStore ??= createStore<FloatsState>("floats", DEFAULT_FLOATS, { scope: "global" });
  return floatsStore;
}

export const floatsDeps = (): FloatsDeps => ({
  store: floatsStoreHandle(),
  openFloat,
  floatList,
  closeFloat,
  listen: async (event, handler) => {
    const stop = await listen<unknown>(event, (record) => handler(record.payload));
    return () => void stop();
  },
  enabled: () => floatsEnabled(),
});

// The page's memory of its restore: labels already tried, and the entries the
// mirror keeps although the back end does not list them.
export class FloatRestorer {
  private readonly tried = new Set<string>();
  private readonly held = new Map<string, FloatEntry>();
  private pluginsSettled = false;

  constructor(private readonly deps: FloatsDeps) {}

  async mirror(list: readonly FloatRecord[]): Promise<void> {
    try {
      await this.deps.store.mutate((current) => floatsStateFromList(sanitizeFloatsState(current), list, this.held));
    } catch (error) {
      log.warn(`no pude espejar el registro de floats: ${errorText(error)}`);
    }
  }

  async watch(): Promise<() => void> {
    return this.deps.listen(FLOAT_CHANGED, (payload) => void this.mirror(Array.isArray(payload) ? (payload as FloatRecord[]) : []));
  }

  // Plugins have registered their modules: a remembered float whose module is
  // still unknown now belongs to no widget and is dropped at the next restore.
  markPluginsRegistered(): void {
    this.pluginsSettled = true;
  }

  // Reopens the remembered floats whose module floats now. A float of a
  // module not known yet (a plugin still to register) waits for a later call;
  // one of a known module that cannot float is dropped; one that fails to
  // reopen stays remembered for the next start.
  async restore(floatable: readonly string[], known: (moduleId: string) => boolean): Promise<void> {
    if (!this.deps.enabled()) return;
    try {
      const floats = new Set(floatable);
      const plan: [string, FloatEntry][] = [];
      const dropped = new Set<string>();
      const state = sanitizeFloatsState(await this.deps.store.load());
      for (const [label, entry] of Object.entries(state.open)) {
        if (floats.has(entry.moduleId)) {
          this.held.delete(label);
          if (!this.tried.has(label)) plan.push([label, entry]);
        } else if (known(entry.moduleId) || this.pluginsSettled) {
          this.held.delete(label);
          dropped.add(label);
        } else {
          this.held.set(label, entry);
        }
      }
      if (dropped.size > 0) {
        await this.deps.store.mutate((current) => {
          const clean = sanitizeFloatsState(current);
          const open = Object.fromEntries(Object.entries(clean.open).filter(([label]) => !dropped.has(label)));
          return sameEntries(clean.open, open) ? current : { version: 1, open };
        });
      }
      if (plan.length === 0) return;
      log.info(`restaurando ${plan.length} ventanita(s) flotante(s)`);
      let failed = 0;
      for (const [label, entry] of plan) {
        this.tried.add(label);
        // Held while it opens: the lists that arrive meanwhile keep it.
        this.held.set(label, entry);
        try {
          await this.deps.openFloat(reopenArgs(entry));
          this.held.delete(label);
        } catch (error) {
          failed += 1;
          log.warn(`no pude re-abrir el float ${entry.moduleId}:${entry.id}: ${errorText(error)}`);
          await this.mirror(await this.deps.floatList().catch(() => []));
        }
      }
      if (failed > 0) log.warn(`quedaron ${failed} de ${plan.length} ventanita(s) sin re-abrir`);
    } catch (error) {
      log.warn(`no pude restaurar las ventanitas flotantes: ${errorText(error)}`);
    }
  }

  // Closes the live floats of known modules that no longer float; a plugin's
  // float waits for its module as its remembered entry does.
  async reconcile(floatable: readonly string[], known: (moduleId: string) => boolean = () => true): Promise<void> {
    if (!this.deps.enabled()) return;
    let list: FloatRecord[];
    try {
      list = await this.deps.floatList();
    } catch (error) {
      log.warn(`no pude reconciliar las ventanitas flotantes: ${errorText(error)}`);
      return;
    }
    const floats = new Set(floatable);
    for (const record of list) {
      if (floats.has(record.moduleId) || (!known(record.moduleId) && !this.pluginsSettled)) continue;
      log.info(`cerrando ${record.label}: su widget ya no flota`);
      try {
        await this.deps.closeFloat(record.label);
      } catch (error) {
        log.warn(`no pude cerrar ${record.label}: ${errorText(error)}`);
      }
    }
  }
}

function reopenArgs(entry: FloatEntry): OpenFloatArgs {
  const args: OpenFloatArgs = { moduleId: entry.moduleId, id: entry.id, payload: entry.payload, corner: entry.corner, restore: true };
  if (entry.width !== undefined && entry.height !== undefined) {
    args.width = entry.width;
    args.height = entry.height;
  }
  if (entry.x !== undefined && entry.y !== undefined) {
    args.x = entry.x;
    args.y = entry.y;
  }
  if (entry.title !== undefined) args.title = entry.title;
  return args;
}

let restorer: FloatRestorer | null = null;

// The main window's one restorer.
export function floatRestorer(): FloatRestorer {
  restorer ??= new FloatRestorer(floatsDeps());
  return restorer;
}

// For the plugin host: call once the installed plugins have registered their
// modules, so remembered floats of plugins that are gone stop waiting.
export function markPluginsRegistered(): void {
  floatRestorer().markPluginsRegistered();
}
