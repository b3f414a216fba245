import { describe, expect, it, vi } from "vitest";
import { finishOnboarding, type FinishDeps } from "./finish";
import { toggleRecommendation } from "./reco";
import {
  comingSoon,
  emailLooksValid,
  personaOf,
  recommendationCandidates,
  shortDescription,
  spacesToHide,
  startingAnswers,
  STEPS,
  triggerOf,
  withAnswers,
  withPersona,
  type Answers,
  type FirstrunRecord,
  type Trigger,
} from "./model";
import type { Layout } from "../../widgets/layout";

describe("which flow shows", () => {
  it.each([
    [{}, false, "first-run"],
    [{ acceptedVersion: "1.4" }, true, "terms-update"],
    [{ acceptedVersion: "1.5" }, false, null],
    [{ acceptedVersion: "1.5" }, true, "reopen"],
  ] as const)("%j with reopen %s", (legal, reopen, expected) => {
    expect(triggerOf(legal, reopen)).toBe(expected);
  });

  it("gives each occasion its steps", () => {
    expect(STEPS["terms-update"]).toEqual(["terms"]);
    expect(STEPS.reopen).toEqual(["persona", "reco", "wrapup"]);
  });
});

describe("answers", () => {
  it.each([
    ["a@b.c", true],
    ["  a@b.c  ", true],
    ["a@bc", false],
    ["@b.c", false],
    ["", false],
  ])("the address %j looks valid: %s", (text, valid) => {
    expect(emailLooksValid(text)).toBe(valid);
  });

  it.each([
    ["developer", ["Business", "Ocio"]],
    ["looking", ["Productivity", "Dev", "Business"]],
    ["power", []],
  ])("starting small as %s hides %j", (id, hidden) => {
    expect(spacesToHide(personaOf(id))).toEqual(hidden);
  });

  it("a persona adds its interests in the canonical order", () => {
    const answers = startingAnswers("first-run", {}, undefined);
    expect(withPersona({ ...answers, interests: ["fun"] }, personaOf("business")!).interests).toEqual(["productivity", "business", "fun"]);
  });

  it("a reopen starts from the saved answers of a completed flow and the device's consent", () => {
    const saved: FirstrunRecord = { completedFlow: 1, persona: "developer", interests: ["dev", "bogus"], usageType: "odd", email: "a@b.c", analytics: true };
    expect(startingAnswers("reopen", saved, false)).toMatchObject({
      persona: "developer",
      interests: ["dev"],
      usageType: "unspecified",
      email: "a@b.c",
      analytics: false,
    });
    expect(startingAnswers("reopen", { ...saved, completedFlow: 0 }, undefined)).toMatchObject({ persona: null, interests: [], analytics: true });
  });

  it("keeps only a valid address and marks a pending submission", () => {
    const base: Answers = { ...startingAnswers("first-run", {}, undefined), email: "nope", newsletter: false };
    const record = withAnswers({ tourSeen: true }, base, "2026-01-01T00:00:00.000Z");
    expect(record).toEqual({
      tourSeen: true,
      version: 1,
      completedFlow: 1,
      completedAt: "2026-01-01T00:00:00.000Z",
      interests: [],
      usageType: "unspecified",
      newsletter: false,
      analytics: true,
    });
    expect(withAnswers({}, { ...base, email: " a@b.c " }, "x")).toMatchObject({ email: "a@b.c", pendingSubmit: true });
  });
});

describe("recommendations", () => {
  const items = [
    { id: "a", name: "A", tags: ["games"] },
    { id: "b", name: "B", tags: ["budget"], platforms: ["web"] },
    { id: "c", name: "C", tags: ["crm"], platforms: ["desktop"] },
  ];

  it("keeps the desktop's widgets that match a chosen interest", () => {
    expect(recommendationCandidates(items, null, ["fun", "finance", "business"]).map((i) => i.id)).toEqual(["a", "c"]);
  });

  it("lists chosen interests nothing covers as coming soon", () => {
    expect(comingSoon(["dev", "finance", "crypto"], items)).toEqual(["crypto"]);
  });

  it.each([
    ["Un **widget** con `código`. Y más.", "Un widget con código."],
    ["See [the docs](https://x.y) now! Then", "See the docs now!"],
    ["Una descripción muy larga que no termina nunca y sigue, sigue y sigue sin punto", "Una descripción muy larga que no termina nunca y…"],
  ])("shortens %j", (text, expected) => {
    expect(shortDescription(text)).toBe(expected);
  });
});

function finishDeps(overrides: Partial<FinishDeps> = {}) {
  const writes: string[] = [];
  let layout: Layout = { disabledModules: ["notes", "com.acme.plugin"] };
  const deps: FinishDeps = {
    writeLegal: vi.fn(async () => void writes.push("legal")),
    pluginsList: async () => ["com.acme.plugin"],
    mutateLayout: async (change) => {
      layout = change(layout);
      writes.push("layout");
    },
    setTelemetry: vi.fn(async () => void writes.push("telemetry")),
    mutateFirstrun: vi.fn(async () => void writes.push("firstrun")),
    applyAutostart: vi.fn(async () => void writes.push("autostart")),
    nowIso: () => "2026-01-01T00:00:00.000Z",
    locale: "fr",
    log: { info: (m) => writes.push(`info ${m}`), warn: (m) => writes.push(`warn ${m}`) },
    ...overrides,
  };
  return { deps, writes, layout: () => layout };
}

const answers = (patch: Partial<Answers> = {}): Answers => ({ ...startingAnswers("first-run", {}, undefined), ...patch });

describe("finishing", () => {
  it("a terms update only records the acceptance", async () => {
    const { deps, writes } = finishDeps();
    expect(await finishOnboarding({ trigger: "terms-update", answers: answers(), startupShown: false }, deps)).toBe(true);
    expect(writes).toEqual(["legal"]);
    expect(deps.writeLegal).toHaveBeenCalledWith({ version: 1, acceptedVersion: "1.5", acceptedAt: "2026-01-01T00:00:00.000Z", acceptedLocale: "en" });
  });

  it("a failed acceptance keeps the gate closed and writes nothing else", async () => {
    const { deps, writes } = finishDeps({ writeLegal: () => Promise.reject(new Error("disk full")) });
    expect(await finishOnboarding({ trigger: "first-run", answers: answers(), startupShown: true }, deps)).toBe(false);
    expect(writes).toEqual(["warn acceptTerms failed, keeping gate open: disk full"]);
  });

  it("a first run as a developer starting small hides two spaces and applies the start at login", async () => {
    const { deps, writes, layout } = finishDeps();
    await finishOnboarding({ trigger: "first-run", answers: answers({ persona: "developer", startup: false }), startupShown: true }, deps);
    expect(layout().hiddenSpaces).toEqual(["Business", "Ocio"]);
    expect(writes).toContain("info arrancar chico: 2 space(s) ocultos para la persona developer");
    expect(deps.applyAutostart).toHaveBeenCalledWith(false);
  });

  it("a reopen enables the built-in widgets again and leaves plugins as they were", async () => {
    const { deps, writes, layout } = finishDeps();
    await finishOnboarding({ trigger: "reopen", answers: answers(), startupShown: false }, deps);
    expect(layout().disabledModules).toEqual(["com.acme.plugin"]);
    expect(writes).not.toContain("legal");
    expect(deps.applyAutostart).not.toHaveBeenCalled();
  });

  it("a reopen without the plugin list re-enables nothing and still finishes", async () => {
    const { deps, writes, layout } = finishDeps({ pluginsList: () => Promise.reject(new Error("no")) });
    expect(await finishOnboarding({ trigger: "reopen" as Trigger, answers: answers(), startupShown: false }, deps)).toBe(true);
    expect(layout().disabledModules).toEqual(["notes", "com.acme.plugin"]);
    expect(writes).toContain("warn pluginsList failed/timed out; skipped built-in re-enable");
  });

  it("a failing start-at-login choice does not stop the flow; a failing save does", async () => {
    const autostart = finishDeps({ applyAutostart: () => Promise.reject(new Error("denied")) });
    expect(await finishOnboarding({ trigger: "first-run", answers: answers(), startupShown: true }, autostart.deps)).toBe(true);
    expect(autostart.writes).toContain("warn autostart apply failed: denied");
    const save = finishDeps({ mutateFirstrun: () => Promise.reject(new Error("locked")) });
    expect(await finishOnboarding({ trigger: "first-run", answers: answers(), startupShown: true }, save.deps)).toBe(false);
    expect(save.writes).toContain("warn onboarding finish failed: locked");
  });
});

describe("a recommendation's toggle", () => {
  const run = async (installed: boolean, on: boolean, install: () => Promise<void> = () => Promise.resolve()) => {
    let layout: Layout = { disabledModules: ["other", "clock"] };
    const installs = vi.fn(install);
    const result = await toggleRecommendation(
      {
        mutateLayout: (change) => {
          layout = change(layout);
          return Promise.resolve();
        },
        install: installs,
      },
      "clock",
      installed,
      on,
    ).catch((error: unknown) => error);
    return { result, layout, installs: installs.mock.calls.length };
  };

  it.each<[string, boolean, boolean, boolean, string[], number]>([
    ["an installed widget switched on is enabled", true, true, true, ["other"], 0],
    ["an installed widget switched off is disabled", true, false, true, ["other", "clock"], 0],
    ["a widget not installed switched on is installed, then enabled", false, true, true, ["other"], 1],
    ["a widget not installed switched off stays as it is", false, false, false, ["other", "clock"], 0],
  ])("%s", async (_name, installed, on, result, disabled, installs) => {
    const done = await run(installed, on);
    expect(done.result).toBe(result);
    expect([...(done.layout.disabledModules ?? [])].sort()).toEqual([...disabled].sort());
    expect(done.installs).toBe(installs);
  });

  it("a failed install leaves the layout alone and reports the failure", async () => {
    const done = await run(false, true, () => Promise.reject(new Error("checksum mismatch")));
    expect(done.result).toBeInstanceOf(Error);
    expect(done.layout.disabledModules).toEqual(["other", "clock"]);
  });
});
