import { deleteConfigFile, renameConfigFile } from "../commands/config";
import { closeInstanceWindow } from "../commands/windows";
import { scheduleDeferred } from "../profiles";
import { registry } from "../widgets";
import { instancesOf } from "../widgets/layout";
import type { WidgetModule } from "../widgets/types";
import {
  addToTab,
  instanceStoreName,
  removeInstance,
  removeUserTab,
  renameInstance,
  restoreInstance,
  restoreUserTab,
  trashInstance,
  undoTrash,
  type AddToTabAnswer,
  type TrashDeps,
} from "../widgets/user-tabs";
import { layoutStore } from "./stores";
import { announce } from "./toast";

// Deleting user tabs and removing instances, with the toast's undo.

const trashDeps: TrashDeps = {
  now: () => Date.now(),
  closeWindow: (type, name) => closeInstanceWindow(type, name),
  renameStore: (from, to) => renameConfigFile(from, to),
  deleteStore: (name) => deleteConfigFile(name),
  schedule: (key, commit, delayMs) => scheduleDeferred(key, commit, delayMs),
  module: (type) => registry.find(type),
};

export async function deleteUserTab(name: string, select: (tab: string) => void): Promise<void> {
  const cut = removeUserTab(layoutStore().get(), name);
  if (cut === null) return;
  const trashed = await Promise.all(cut.removed.instances.map((instance) => trashInstance(trashDeps, instance)));
  await layoutStore().mutate((layout) => removeUserTab(layout, name)?.layout ?? layout);
  announce((t) => ({
    message: t("app.deletedTabToast", { tab: name }),
    action: {
      label: t("app.removedUndo"),
      run: () =>
        void undoTrash(trashed).then(async (ok) => {
          if (!ok) return;
          await layoutStore().mutate((layout) => restoreUserTab(layout, cut.removed) ?? layout);
          select(name);
        }),
    },
  }));
}

export async function removeTabInstance(tab: string, name: string): Promise<void> {
  const cut = removeInstance(layoutStore().get(), tab, name);
  if (cut === null) return;
  const trashed = await trashInstance(trashDeps, cut.instance);
  await layoutStore().mutate((layout) => removeInstance(layout, tab, name)?.layout ?? layout);
  announce((t) => ({
    message: t("app.removedInstanceToast", { name }),
    action: {
      label: t("app.removedUndo"),
      run: () =>
        void undoTrash([trashed]).then(async (ok) => {
          if (ok) await layoutStore().mutate((layout) => restoreInstance(layout, tab, cut.index, cut.instance) ?? layout);
        }),
    },
  }));
}

export async function renameTabInstance(tab: string, from: string, to: string): Promise<void> {
  const renamed = renameInstance(layoutStore().get(), tab, from, to);
  const instance = instancesOf(layoutStore().get(), tab).find((i) => i.name === from);
  if (renamed === null || instance === undefined) return;
  const name = to.trim();
  await closeInstanceWindow(instance.type, from).catch(() => undefined);
  await renameConfigFile(instanceStoreName(instance.type, from), instanceStoreName(instance.type, name)).catch(() => undefined);
  await registry.find(instance.type)?.onInstanceRenamed?.(from, name);
  await layoutStore().mutate((layout) => renameInstance(layout, tab, from, name) ?? layout);
}

// Adds a widget to a user tab (the palette's add mode): moves a
// single-instance widget there or creates a new instance; the answer says
// which, or why nothing happened.
export async function addWidgetToTab(module: WidgetModule, tab: string, displayName: string): Promise<AddToTabAnswer> {
  let answer: AddToTabAnswer = { result: "skipped", reason: "gone" };
  await layoutStore().mutate((layout) => {
    const added = addToTab(layout, module, tab, displayName);
    answer = added.answer;
    return added.layout;
  });
  return answer;
}

// The section the shell scrolls to after an add: the new instance, or the widget.
export function addedSectionId(module: Pick<WidgetModule, "id">, answer: AddToTabAnswer): string | null {
  if (answer.result === "created") return answer.name;
  if (answer.result === "moved" || answer.reason === "already") return module.id;
  return null;
}
