import { useSyncExternalStore } from "react";
import { admitsFormFactor } from "../lib/platform-flags";
import type { Platform, WidgetModule } from "./types";

// The widgets that exist in this window: the built-ins, fixed at creation,
// followed by the plugins registered since.

export class ModuleRegistry {
  private readonly builtins: readonly WidgetModule[];
  private readonly builtinIds: ReadonlySet<string>;
  private added: WidgetModule[] = [];
  private all: WidgetModule[] = [];
  private available: WidgetModule[] = [];
  private readonly listeners = new Set<() => void>();

  constructor(
    builtins: readonly WidgetModule[],
    private readonly platform: Platform,
  ) {
    this.builtins = builtins;
    this.builtinIds = new Set(builtins.map((module) => module.id));
    this.rebuild();
  }

  private rebuild(): void {
    this.all = [...this.builtins, ...this.added];
    this.available = this.all.filter((module) => admitsFormFactor(module.platforms, this.platform));
    for (const listener of [...this.listeners]) listener();
  }

  // A plugin registered twice keeps its first place.
  register(module: WidgetModule): void {
    if (this.builtinIds.has(module.id)) throw new Error(`module id "${module.id}" belongs to a built-in widget`);
    const at = this.added.findIndex((existing) => existing.id === module.id);
    this.added = at < 0 ? [...this.added, module] : this.added.map((existing, i) => (i === at ? module : existing));
    this.rebuild();
  }

  unregister(id: string): boolean {
    if (!this.added.some((module) => module.id === id)) return false;
    this.added = this.added.filter((module) => module.id !== id);
    this.rebuild();
    return true;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  getAll(): WidgetModule[] {
    return this.all;
  }

  getAvailable(): WidgetModule[] {
    return this.available;
  }

  find(id: string): WidgetModule | undefined {
    return this.available.find((module) => module.id === id);
  }

  isBuiltin(id: string): boolean {
    return this.builtinIds.has(id);
  }

  // The undo history asks this for every widget.
  isUndoable(id: string): boolean {
    return this.all.find((module) => module.id === id)?.undoable !== false;
  }
}

// Widgets whose lazily loaded code has arrived in this window; an id enters
// once and never leaves.
export class LoadedSet {
  private ids: ReadonlySet<string> = new Set();
  private readonly listeners = new Set<(ids: ReadonlySet<string>) => void>();

  mark(id: string): void {
    if (this.ids.has(id)) return;
    this.ids = new Set([...this.ids, id]);
    for (const listener of [...this.listeners]) listener(this.ids);
  }

  list(): string[] {
    return [...this.ids];
  }

  current(): ReadonlySet<string> {
    return this.ids;
  }

  subscribe(listener: (ids: ReadonlySet<string>) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}

export interface NotificationSource {
  id: string;
  name: string;
  nameKey?: string;
}

// The sources the settings offer for muting; `long` adds the ones only the
// notification centre names.
export function notificationSources(available: readonly WidgetModule[], long = false): NotificationSource[] {
  const sources: NotificationSource[] = available
    .filter((module) => module.notifications === true)
    .map(({ id, name, nameKey }) => (nameKey === undefined ? { id, name } : { id, name, nameKey }));
  sources.push({ id: "timer", name: "Timer" }, { id: "agent", name: "Agente (MCP)", nameKey: "settings.mcp.notifySource" });
  if (long) {
    sources.push(
      { id: "updater", name: "Actualizaciones", nameKey: "notifCenter.source.updater" },
      { id: "tray", name: "Ícono de Trovane", nameKey: "notifCenter.source.tray" },
      { id: "sendto", name: "Enviar a otra compu", nameKey: "sendto.name" },
    );
  }
  return sources;
}

export function useRegistry(registry: ModuleRegistry): WidgetModule[] {
  return useSyncExternalStore(
    (notify) => registry.subscribe(notify),
    () => registry.getAvailable(),
  );
}

export function useLoadedSet(loaded: LoadedSet): ReadonlySet<string> {
  return useSyncExternalStore(
    (notify) => loaded.subscribe(() => notify()),
    () => loaded.current(),
  );
}
