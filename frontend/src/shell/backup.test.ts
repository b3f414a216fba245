import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createTranslator } from "../i18n";
import { backupFixture as fixture } from "../widgets/backup.test-support";

// The menu's export over the real command wrappers: what reaches the back
// end and what the toast says.

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;
const calls: [string, Record<string, unknown>][] = [];
let answers: Answers = {};
vi.mock("../host/invoke", () => ({
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    calls.push([command, args]);
    const answer = answers[command];
    if (answer === undefined) throw `unexpected ${command}`;
    return answer(args);
  },
}));

type Build = Parameters<typeof import("./toast").announce>[0];
const toasts: Build[] = [];
vi.mock("./toast", () => ({ announce: (build: Build) => toasts.push(build) > 0 }));

const { exportFromMenu } = await import("./backup");

const SAVED = "/home/ana/Descargas/trovane-fixture-2026-03-05 (1).json";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 5, 23, 30));
  calls.length = 0;
  toasts.length = 0;
  answers = {
    widget_data_export: () => [{ name: "fixture.data", data: { items: ["a"] } }],
    "plugin:app|version": () => "1.4.0",
    save_download: () => SAVED,
    open_path: () => null,
  };
});
afterEach(() => vi.useRealTimers());

const told = (locale: "es" | "en") => toasts.map((build) => build(createTranslator(locale, false).t).message);

describe("export from the widget menu", () => {
  it("saves the bundle to Downloads under the day's name, shows the file and tells its path", async () => {
    await exportFromMenu(fixture);

    expect(calls.map(([command]) => command)).toEqual(["widget_data_export", "plugin:app|version", "save_download", "open_path"]);
    expect(calls[0]![1]).toEqual({ widgetId: "fixture", globalStores: ["fixture.prefs"] });
    const [, save] = calls[2]!;
    expect(Object.keys(save).sort()).toEqual(["contents", "ext", "name"]);
    expect(save).toMatchObject({ name: "trovane-fixture-2026-03-05", ext: "json" });
    expect(JSON.parse(save.contents as string)).toMatchObject({ widget: "fixture", app: "1.4.0", files: { "fixture.data": { items: ["a"] } } });
    expect(calls[3]![1]).toEqual({ path: SAVED });
    expect(told("es")).toEqual([`Respaldo guardado en ${SAVED}`]);
    expect(told("en")).toEqual([`Backup saved to ${SAVED}`]);
  });

  it.each([
    ["a file explorer that cannot open is passed over", { open_path: () => Promise.reject("no file manager") }, `Respaldo guardado en ${SAVED}`, true],
    [
      "a save that fails is told and shows nothing",
      { save_download: () => Promise.reject("No se pudo resolver el home.") },
      "No pude exportar: No se pudo resolver el home.",
      false,
    ],
    ["a widget that saved nothing writes no file", { widget_data_export: () => [] }, "«Fixture» todavía no guardó nada: no hay nada que exportar.", false],
  ])("%s", async (_case, overrides: Answers, message, opened) => {
    answers = { ...answers, ...overrides };
    await exportFromMenu(fixture);
    expect(told("es")).toEqual([message]);
    expect(calls.some(([command]) => command === "open_path")).toBe(opened);
  });
});
