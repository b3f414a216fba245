import { trashedInstanceName, trashedStoreName } from "../lib/profile-trash";
import { instancesOf, isEnabled, isNewTabName, setIfFlag, tabOfWidget, userTabs, type Layout, type UserTab } from "./layout";
import type { WidgetModule } from "./types";

// User tabs and the instances of multi-instance widgets in them: naming,
// adding, and deleting with an undo that puts everything back in place.

type Instance = { type: string; name: string };

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function instanceStoreName(type: string, name: string): string {
  return `${type}.${encodeURIComponent(name)}`;
}

export function instanceNameTaken(layout: Layout, name: string): boolean {
  const wanted = name.trim();
  return userTabs(layout).some((tab) => instancesOf(layout, tab.name).some((instance) => same(instance.name, wanted)));
}

// The widget's display name (trimmed, "1" when empty), made unique across
// every user tab by " 2", " 3", …
export function uniqueInstanceName(layout: Layout, displayName: string): string {
  const base = displayName.trim() === "" ? "1" : displayName.trim();
  if (!instanceNameTaken(layout, base)) return base;
  for (let n = 2; ; n += 1) if (!instanceNameTaken(layout, `${base} ${n}`)) return `${base} ${n}`;
}

export function createUserTab(layout: Layout, name: string, icon: string, space: string): Layout | null {
  const trimmed = name.trim();
  if (!isNewTabName(layout, trimmed)) return null;
  return { ...layout, userTabs: [...userTabs(layout), { name: trimmed, space, icon }] };
}

export function addInstance(layout: Layout, tab: string, type: string, name: string): Layout | null {
  const trimmed = name.trim();
  if (trimmed === "" || type === "" || instanceNameTaken(layout, trimmed) || !userTabs(layout).some((t) => t.name === tab)) return null;
  return { ...layout, tabDashboards: { ...layout.tabDashboards, [tab]: [...instancesOf(layout, tab), { type, name: trimmed }] } };
}

// The tab with the instance renamed; null when the new name is empty, the
// same, or another instance's.
export function renameInstance(layout: Layout, tab: string, from: string, to: string): Layout | null {
  const name = to.trim();
  if (name === "" || name === from) return null;
  const others = { ...layout, tabDashboards: { ...layout.tabDashboards, [tab]: instancesOf(layout, tab).filter((i) => i.name !== from) } };
  if (instanceNameTaken(others, name) || !instancesOf(layout, tab).some((i) => i.name === from)) return null;
  return { ...layout, tabDashboards: { ...layout.tabDashboards, [tab]: instancesOf(layout, tab).map((i) => (i.name === from ? { ...i, name } : i)) } };
}

export type AddToTabAnswer = { result: "moved" } | { result: "created"; name: string } | { result: "skipped"; reason: "already" | "gone" };

export function addToTab(
  layout: Layout,
  module: Pick<WidgetModule, "id" | "category" | "multiInstance">,
  tab: string,
  displayName: string,
): { layout: Layout; answer: AddToTabAnswer } {
  if (!userTabs(layout).some((t) => t.name === tab)) return { layout, answer: { result: "skipped", reason: "gone" } };
  const enabled: Layout = isEnabled(layout, module.id) ? layout : { ...layout, disabledModules: setIfFlag(layout.disabledModules, module.id, false) };
  if (!module.multiInstance) {
    if (tabOfWidget(enabled, module) === tab) return { layout: enabled, answer: { result: "skipped", reason: "already" } };
    return { layout: { ...enabled, moduleOverrides: { ...enabled.moduleOverrides, [module.id]: tab } }, answer: { result: "moved" } };
  }
  const name = uniqueInstanceName(enabled, displayName);
  return { layout: addInstance(enabled, tab, module.id, name)!, answer: { result: "created", name } };
}

// What a deleted tab took with it, to put back on undo.
export interface RemovedTab {
  index: number;
  tab: UserTab;
  instances: Instance[];
  overrides: Record<string, string>;
  hidden: boolean;
}

export function removeUserTab(layout: Layout, name: string): { layout: Layout; removed: RemovedTab } | null {
  const tabs = userTabs(layout);
  const index = tabs.findIndex((tab) => tab.name === name);
  if (index < 0) return null;
  const overrides = Object.fromEntries(Object.entries(layout.moduleOverrides ?? {}).filter(([, target]) => target === name));
  const { [name]: _gone, ...dashboards } = layout.tabDashboards ?? {};
  void _gone;
  const hidden = (layout.hiddenTabs ?? []).includes(name);
  return {
    layout: {
      ...layout,
      userTabs: tabs.filter((_, i) => i !== index),
      tabDashboards: dashboards,
      moduleOverrides: Object.fromEntries(Object.entries(layout.moduleOverrides ?? {}).filter(([, target]) => target !== name)),
      hiddenTabs: (layout.hiddenTabs ?? []).filter((tab) => tab !== name),
    },
    removed: { index, tab: tabs[index]!, instances: instancesOf(layout, name), overrides, hidden },
  };
}

// Back at its old index, unless a tab of that name exists again.
export function restoreUserTab(layout: Layout, removed: RemovedTab): Layout | null {
  const tabs = userTabs(layout);
  if (tabs.some((tab) => same(tab.name, removed.tab.name))) return null;
  const at = Math.min(removed.index, tabs.length);
  return {
    ...layout,
    userTabs: [...tabs.slice(0, at), removed.tab, ...tabs.slice(at)],
    tabDashboards: { ...layout.tabDashboards, [removed.tab.name]: removed.instances },
    moduleOverrides: { ...layout.moduleOverrides, ...removed.overrides },
    hiddenTabs: removed.hidden ? [...(layout.hiddenTabs ?? []), removed.tab.name] : (layout.hiddenTabs ?? []),
  };
}

export function removeInstance(layout: Layout, tab: string, name: string): { layout: Layout; index: number; instance: Instance } | null {
  const instances = instancesOf(layout, tab);
  const index = instances.findIndex((instance) => instance.name === name);
  if (index < 0) return null;
  return {
    layout: { ...layout, tabDashboards: { ...layout.tabDashboards, [tab]: instances.filter((_, i) => i !== index) } },
    index,
    instance: instances[index]!,
  };
}

export function restoreInstance(layout: Layout, tab: string, index: number, instance: Instance): Layout | null {
  if (instanceNameTaken(layout, instance.name) || !userTabs(layout).some((t) => t.name === tab)) return null;
  const instances = instancesOf(layout, tab);
  const at = Math.min(index, instances.length);
  return { ...layout, tabDashboards: { ...layout.tabDashboards, [tab]: [...instances.slice(0, at), instance, ...instances.slice(at)] } };
}

export interface TrashDeps {
  now(): number;
  closeWindow(type: string, name: string): Promise<void>;
  renameStore(from: string, to: string): Promise<void>;
  deleteStore(name: string): Promise<void>;
  // Deferred commits keyed by name; the answer cancels while still pending.
  schedule(key: string, commit: () => unknown, delayMs: number): () => boolean;
  module(type: string): Pick<WidgetModule, "onInstanceRenamed" | "onInstanceRemoved"> | undefined;
}

export const TRASH_GRACE_MS = 8000;

const ignore = () => undefined;

export interface Trashed {
  cancel(): boolean;
  restore(): Promise<boolean>;
}

// Moves an instance's store to its trash name and deletes it after the grace
// period, unless cancelled first.
export async function trashInstance(deps: TrashDeps, instance: Instance): Promise<Trashed> {
  const { type, name } = instance;
  const at = deps.now();
  const store = instanceStoreName(type, name);
  const trashStore = trashedStoreName(type, name, at);
  const trashName = trashedInstanceName(name, at);
  await deps.closeWindow(type, name).catch(ignore);
  let renamed = false;
  try {
    await deps.renameStore(store, trashStore);
    renamed = true;
    await deps.module(type)?.onInstanceRenamed?.(name, trashName);
  } catch {
    // The data stays under its own name; the deletion below removes that.
  }
  const cancel = deps.schedule(
    trashStore,
    async () => {
      await deps.deleteStore(renamed ? trashStore : store).catch(ignore);
      await deps.module(type)?.onInstanceRemoved?.(renamed ? trashName : name);
    },
    TRASH_GRACE_MS,
  );
  return {
    cancel,
    restore: async () => {
      if (!renamed) return true;
      try {
        await deps.renameStore(trashStore, store);
        await deps.module(type)?.onInstanceRenamed?.(trashName, name);
        return true;
      } catch {
        return false;
      }
    },
  };
}

// Undo succeeds only when every deletion was still pending and every store
// came back.
export async function undoTrash(trashed: readonly Trashed[]): Promise<boolean> {
  const cancelled = trashed.map((item) => item.cancel());
  if (!cancelled.every(Boolean)) return false;
  let all = true;
  for (const item of trashed) all = (await item.restore()) && all;
  return all;
}
