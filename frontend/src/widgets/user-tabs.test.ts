import { describe, expect, it } from "vitest";
import type { Layout } from "./layout";
import {
  addInstance,
  addToTab,
  createUserTab,
  removeUserTab,
  renameInstance,
  restoreUserTab,
  trashInstance,
  undoTrash,
  uniqueInstanceName,
  type TrashDeps,
} from "./user-tabs";

const BASE: Layout = {
  userTabs: [
    { name: "Work", space: "Personal", icon: "gauge" },
    { name: "Boards", space: "Business", icon: "chart" },
  ],
  tabDashboards: { Boards: [{ type: "metrics", name: "Metrics" }, "Sales"] },
};

describe("user tab names", () => {
  it.each([
    ["Quick", null],
    ["  work ", null],
    ["   ", null],
    [" Home ", "Home"],
  ])("creating %j gives %j", (name, created) => {
    const next = createUserTab(BASE, name, "gauge", "Dev");
    expect(next === null ? null : next.userTabs!.at(-1)!.name).toBe(created);
  });
});

describe("instance names", () => {
  it.each([
    ["Metrics", BASE, "Metrics 2"],
    ["sales", BASE, "sales 2"],
    ["News", BASE, "News"],
    ["  ", BASE, "1"],
    ["", { ...BASE, tabDashboards: { Boards: [{ type: "metrics", name: "1" }] } }, "1 2"],
  ])("a new instance of %j is named %j", (display, layout, expected) => {
    expect(uniqueInstanceName(layout, display)).toBe(expected);
  });

  it("refuses a name taken in any user tab, an empty name and a missing type", () => {
    expect(addInstance(BASE, "Work", "metrics", "METRICS")).toBeNull();
    expect(addInstance(BASE, "Work", "metrics", " ")).toBeNull();
    expect(addInstance(BASE, "Work", "", "New")).toBeNull();
    expect(addInstance(BASE, "Work", "news", " Daily ")!.tabDashboards!.Work).toEqual([{ type: "news", name: "Daily" }]);
  });
});

describe("renaming an instance", () => {
  it.each([
    [
      "a new name",
      " Revenue ",
      [
        { type: "metrics", name: "Revenue" },
        { type: "metrics", name: "Sales" },
      ],
    ],
    [
      "only its case",
      "metrics",
      [
        { type: "metrics", name: "metrics" },
        { type: "metrics", name: "Sales" },
      ],
    ],
    ["another instance's name", "SALES", null],
    ["a blank name", "  ", null],
    ["the same name", "Metrics", null],
  ])("to %s", (_name, to, expected) => {
    expect(renameInstance(BASE, "Boards", "Metrics", to)?.tabDashboards?.Boards ?? null).toEqual(expected);
  });
});

describe("adding a widget to a tab", () => {
  const metrics = { id: "metrics", category: "dashboards", multiInstance: true };
  const todo = { id: "todo", category: "quick" };

  it.each([
    ["moves a single-instance widget", todo, "Work", {}, { result: "moved" }],
    ["skips one already there", todo, "Work", { moduleOverrides: { todo: "Work" } }, { result: "skipped", reason: "already" }],
    ["appends a uniquely named instance", metrics, "Work", {}, { result: "created", name: "Metrics 2" }],
    ["skips a tab that is gone", todo, "Gone", {}, { result: "skipped", reason: "gone" }],
  ])("%s", (_name, module, tab, extra, answer) => {
    expect(addToTab({ ...BASE, ...extra, disabledModules: ["todo", "metrics"] }, module, tab, "Metrics").answer).toEqual(answer);
  });

  it("enables a disabled widget it adds", () => {
    expect(addToTab({ ...BASE, disabledModules: ["todo"] }, todo, "Work", "To-do").layout.disabledModules).toEqual([]);
  });
});

describe("deleting a user tab", () => {
  it("takes its instances, overrides and hidden state, and undo puts them back in place", () => {
    const layout: Layout = { ...BASE, moduleOverrides: { todo: "Boards", note: "Work" }, hiddenTabs: ["Boards"] };
    const { layout: without, removed } = removeUserTab(layout, "Boards")!;
    expect(without.userTabs!.map((t) => t.name)).toEqual(["Work"]);
    expect(without.tabDashboards).toEqual({});
    expect(without.moduleOverrides).toEqual({ note: "Work" });
    expect(without.hiddenTabs).toEqual([]);
    const back = restoreUserTab({ ...without, userTabs: [{ name: "Home", space: "Dev" }, ...without.userTabs!] }, removed)!;
    expect(back.userTabs!.map((t) => t.name)).toEqual(["Home", "Boards", "Work"]);
    expect(back.tabDashboards!.Boards).toEqual([
      { type: "metrics", name: "Metrics" },
      { type: "metrics", name: "Sales" },
    ]);
    expect(back.moduleOverrides).toEqual({ note: "Work", todo: "Boards" });
    expect(back.hiddenTabs).toEqual(["Boards"]);
    expect(restoreUserTab({ ...without, userTabs: [{ name: "boards", space: "Dev" }] }, removed)).toBeNull();
  });
});

describe("trashing instances", () => {
  function fakeDeps(failRename = false) {
    const steps: string[] = [];
    const pending = new Map<string, () => unknown>();
    const deps: TrashDeps = {
      now: () => 36 ** 2,
      closeWindow: async (type, name) => void steps.push(`close ${type}.${name}`),
      renameStore: async (from, to) => {
        if (failRename) throw "busy";
        steps.push(`rename ${from} > ${to}`);
      },
      deleteStore: async (name) => void steps.push(`delete ${name}`),
      schedule: (key, commit) => {
        pending.set(key, commit);
        return () => pending.delete(key);
      },
      module: () => ({ onInstanceRenamed: (a, b) => void steps.push(`renamed ${a} > ${b}`), onInstanceRemoved: (n) => void steps.push(`removed ${n}`) }),
    };
    return { deps, steps, pending };
  }

  it("moves the store to its trash name, and undo within the grace period brings both instances back", async () => {
    const { deps, steps, pending } = fakeDeps();
    const trashed = [await trashInstance(deps, { type: "metrics", name: "My board" }), await trashInstance(deps, { type: "news", name: "Daily" })];
    expect(steps.slice(0, 3)).toEqual([
      "close metrics.My board",
      "rename metrics.My%20board > metrics.My%20board.trash-100.cache",
      "renamed My board > My board.trash-100.cache",
    ]);
    expect([...pending.keys()]).toEqual(["metrics.My%20board.trash-100.cache", "news.Daily.trash-100.cache"]);
    steps.length = 0;
    await expect(undoTrash(trashed)).resolves.toBe(true);
    expect(steps).toEqual([
      "rename metrics.My%20board.trash-100.cache > metrics.My%20board",
      "renamed My board.trash-100.cache > My board",
      "rename news.Daily.trash-100.cache > news.Daily",
      "renamed Daily.trash-100.cache > Daily",
    ]);
  });

  it("deletes the instance's own store when the rename failed, and undo after the deletion ran fails", async () => {
    const { deps, steps, pending } = fakeDeps(true);
    const trashed = await trashInstance(deps, { type: "metrics", name: "M" });
    const commit = pending.get("metrics.M.trash-100.cache")!;
    pending.clear();
    await commit();
    expect(steps.slice(-2)).toEqual(["delete metrics.M", "removed M"]);
    await expect(undoTrash([trashed])).resolves.toBe(false);
  });
});
