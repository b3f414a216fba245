import { describe, expect, it } from "vitest";
import { ProfileSwitcher, type SwitchDeps } from "./switch";
import { windowActionAtSwitch } from "./window-rule";

interface Fake {
  deps: SwitchDeps;
  steps: string[];
  warnings: string[];
  state: { active: string; listed: string[] };
}

// Records every step the switch takes, in order; `fail` makes one step throw.
function fakeDeps(options: { labels?: string[]; silent?: string[]; fail?: string } = {}): Fake {
  const steps: string[] = [];
  const warnings: string[] = [];
  const state = { active: "default", listed: ["default", "p-abc123", "p-work01"] };
  const labels = options.labels ?? ["main"];
  const step = async (name: string) => {
    steps.push(name);
    if (options.fail === name.split(" ")[0]) throw `${name} failed`;
  };
  const deps: SwitchDeps = {
    activeProfileId: async () => state.active,
    knownProfileIds: async () => [...state.listed],
    windowLabels: async () => [...labels],
    requestFlush: async (asked) => {
      await step(`flush ${asked.join(",")}`);
      return options.silent ?? [];
    },
    commitDeferred: () => step("deferred"),
    awaitPendingWrites: () => step("writes"),
    saveActivePointer: (id) => step(`pointer ${id}`),
    setActiveProfile: (id) => {
      steps.push(`active ${id}`);
      state.active = id;
    },
    reloadProfileStores: () => step("reload"),
    closeWindow: (label) => step(`close ${label}`),
    destroyWindow: (label) => step(`destroy ${label}`),
    emitProfileChanged: (id) => step(`changed ${id}`),
    deleteProfileData: (id) => step(`delete-data ${id}`),
    removeFromList: async (id) => {
      steps.push(`unlist ${id}`);
      state.listed = state.listed.filter((listed) => listed !== id);
    },
    log: { warn: (message) => warnings.push(message) },
  };
  return { deps, steps, warnings, state };
}

describe("window rule at a switch", () => {
  it.each([
    ["sticky-note-t1", "destroy"],
    ["detached-tasks", "destroy"],
    ["main", "keep"],
    ["crash", "keep"],
    ["rail-menu", "keep"],
    ["private-notes", "keep"],
    ["float-countdown:ab12", "keep"],
    ["alert", "keep"],
    ["alert-2", "keep"],
    ["alarm-block-1", "keep"],
    ["alarm-omega", "keep"],
    ["settings", "close"],
    ["catalog", "close"],
    ["widget-tasks", "close"],
    ["winst-news.a", "close"],
    ["overlay-clock", "close"],
  ])("%s is %s", (label, action) => {
    expect(windowActionAtSwitch(label)).toBe(action);
  });
});

describe("profile switch", () => {
  it("runs its steps in order and answers true", async () => {
    const fake = fakeDeps({ labels: ["main", "settings", "float-countdown:ab12", "sticky-note-t1"] });
    const switcher = new ProfileSwitcher(fake.deps);
    switcher.setPreSwitchHook(() => fake.steps.push("pre-switch"));
    await expect(switcher.switchProfile("p-abc123")).resolves.toBe(true);
    expect(fake.steps).toEqual([
      "flush settings,float-countdown:ab12,sticky-note-t1",
      "pre-switch",
      "deferred",
      "writes",
      "pointer p-abc123",
      "active p-abc123",
      "reload",
      "close settings",
      "destroy sticky-note-t1",
      "changed p-abc123",
    ]);
    expect(fake.warnings).toEqual([]);
  });

  it.each([
    { id: "default", warning: null },
    { id: "  ", warning: null },
    { id: "P-ABC123", warning: 'switch rechazado: id inválido "P-ABC123"' },
    { id: "p-zzzzzz", warning: "switch rechazado: el perfil p-zzzzzz no está en profiles.json" },
  ])("refuses $id without touching anything", async ({ id, warning }) => {
    const fake = fakeDeps();
    await expect(new ProfileSwitcher(fake.deps).switchProfile(id)).resolves.toBe(false);
    expect(fake.steps).toEqual([]);
    expect(fake.warnings).toEqual(warning === null ? [] : [warning]);
  });

  it("goes on when windows did not confirm their flush", async () => {
    const fake = fakeDeps({ labels: ["main", "settings", "widget-tasks"], silent: ["settings", "widget-tasks"] });
    await expect(new ProfileSwitcher(fake.deps).switchProfile("p-abc123")).resolves.toBe(true);
    expect(fake.warnings).toEqual(["cambio de perfil: 2 ventana(s) no confirmaron su guardado a tiempo (settings, widget-tasks); sigo igual"]);
    expect(fake.steps).toContain("changed p-abc123");
  });

  it("goes on when the flush request fails", async () => {
    const fake = fakeDeps({ fail: "flush" });
    await expect(new ProfileSwitcher(fake.deps).switchProfile("p-abc123")).resolves.toBe(true);
    expect(fake.warnings).toEqual(["no pude pedir el guardado previo al switch: flush  failed"]);
  });

  it.each([
    { fail: "deferred", active: "default", last: "deferred" },
    { fail: "pointer", active: "default", last: "pointer p-abc123" },
    { fail: "reload", active: "p-abc123", last: "reload" },
  ])("a failing $fail step still announces the active profile, then rejects", async ({ fail, active, last }) => {
    const fake = fakeDeps({ fail });
    await expect(new ProfileSwitcher(fake.deps).switchProfile("p-abc123")).rejects.toMatch(`${fail}`);
    expect(fake.steps.slice(-2)).toEqual([last, `changed ${active}`]);
  });

  it("a failing pre-switch hook still ends in profile-changed", async () => {
    const fake = fakeDeps();
    const switcher = new ProfileSwitcher(fake.deps);
    switcher.setPreSwitchHook(() => {
      throw "unmount failed";
    });
    await expect(switcher.switchProfile("p-abc123")).rejects.toBe("unmount failed");
    expect(fake.steps.slice(-1)).toEqual(["changed default"]);
  });

  it("starts a second switch only after the first announced its change", async () => {
    const fake = fakeDeps();
    const switcher = new ProfileSwitcher(fake.deps);
    const first = switcher.switchProfile("p-abc123");
    const second = switcher.switchProfile("p-work01");
    await expect(Promise.all([first, second])).resolves.toEqual([true, true]);
    const changed = fake.steps.indexOf("changed p-abc123");
    expect(changed).toBeGreaterThan(-1);
    expect(fake.steps.indexOf("pointer p-work01")).toBeGreaterThan(changed);
  });
});

describe("profile delete", () => {
  it("keeps the default profile and changes nothing", async () => {
    const fake = fakeDeps();
    await expect(new ProfileSwitcher(fake.deps).deleteProfile("default")).resolves.toEqual({ ok: true });
    expect(fake.steps).toEqual([]);
  });

  it("switches away from the active profile before removing its data", async () => {
    const fake = fakeDeps();
    fake.state.active = "p-abc123";
    await expect(new ProfileSwitcher(fake.deps).deleteProfile("p-abc123")).resolves.toEqual({ ok: true });
    const changed = fake.steps.indexOf("changed default");
    expect(changed).toBeGreaterThan(-1);
    expect(fake.steps.slice(changed + 1)).toEqual(["delete-data p-abc123", "unlist p-abc123"]);
  });

  it("keeps the profile listed when its data cannot be removed", async () => {
    const fake = fakeDeps({ fail: "delete-data" });
    await expect(new ProfileSwitcher(fake.deps).deleteProfile("p-abc123")).resolves.toEqual({
      error: "delete-data p-abc123 failed",
    });
    expect(fake.state.listed).toContain("p-abc123");
    expect(fake.warnings).toEqual(["no pude borrar los datos del perfil p-abc123: delete-data p-abc123 failed"]);
  });

  it("leaves the data alone when the switch away fails", async () => {
    const fake = fakeDeps({ fail: "pointer" });
    fake.state.active = "p-abc123";
    await expect(new ProfileSwitcher(fake.deps).deleteProfile("p-abc123")).resolves.toEqual({
      error: "pointer default failed",
    });
    expect(fake.steps.some((step) => step.startsWith("delete-data"))).toBe(false);
  });
});
