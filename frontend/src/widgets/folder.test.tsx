// @vitest-environment jsdom
import { act, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { builtinLazyTexts, builtinModules, builtinTexts } from "./builtins";
import { widgetFolders, type WidgetFolder } from "./folder";
import type { Locale, TextTable } from "../i18n";
import { WIDGET_NAMES } from "./names";
import type { AgentAction, WidgetBodyProps } from "./types";

// A row's names in the languages beyond Spanish and English.
const otherNames = (id: string) => Object.fromEntries(Object.entries(WIDGET_NAMES[id] ?? {}).map(([code, name]) => [code, { name }]));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const TodoBody = () => <p>real to-do</p>;
const LauncherBody = () => <p>real launcher</p>;
const FOLDERS: WidgetFolder[] = [
  { id: "todo", loadBody: async () => ({ default: TodoBody }), texts: { es: { empty: "Nada" }, en: { empty: "Nothing" } }, module: { headerUndo: true } },
  { id: "launcher", Body: LauncherBody },
  { id: "countdown", texts: { es: { title: "Cuenta" }, en: { title: "Count" } } },
];

async function render(Body: React.ComponentType<WidgetBodyProps>): Promise<string> {
  const container = document.createElement("div");
  await act(async () =>
    createRoot(container).render(
      <Suspense fallback="loading">
        <Body />
      </Suspense>,
    ),
  );
  await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
  return container.textContent ?? "";
}

describe("widget folders", () => {
  it("keep the 29 rows and their flags while replacing bodies", () => {
    const plain = builtinModules(() => {});
    const withFolders = builtinModules(() => {}, FOLDERS);
    expect(withFolders.map((m) => [m.id, m.lazy, m.category])).toEqual(plain.map((m) => [m.id, m.lazy, m.category]));
    expect(withFolders.find((m) => m.id === "todo")!.headerPin).toBe(true);
    expect(withFolders.find((m) => m.id === "todo")!.headerUndo).toBe(true);
    expect(plain.find((m) => m.id === "todo")!.headerUndo).toBeUndefined();
    expect(withFolders.find((m) => m.id === "tasks")!.Component).not.toBe(TodoBody);
  });

  it("offer a configuration view only once a folder brings one", () => {
    const Settings = () => <p>settings</p>;
    expect(
      builtinModules(() => {})
        .filter((m) => m.Config !== undefined)
        .map((m) => m.id),
    ).toEqual([]);
    const withConfig = builtinModules(() => {}, [{ id: "tasks", module: { Config: Settings } }]);
    expect(withConfig.find((m) => m.id === "tasks")!.Config).toBe(Settings);
  });

  it.each([
    ["todo", "real to-do", ["todo"]],
    ["launcher", "real launcher", []],
  ])("%s shows its folder's body and marks lazy code loaded", async (id, shown, marked) => {
    const loaded: string[] = [];
    const module = builtinModules((loadedId) => loaded.push(loadedId), FOLDERS).find((m) => m.id === id)!;
    const text = await render(module.Component);
    expect(text).toBe(shown);
    expect(loaded).toEqual(marked);
  });

  it("merge a folder's texts over the row's names", () => {
    const texts = new Map(builtinTexts(FOLDERS));
    expect(texts.get("todo")).toEqual({ es: { name: "Pendientes", empty: "Nada" }, en: { name: "To-do", empty: "Nothing" }, ...otherNames("todo") });
    expect(texts.get("countdown")!.en).toEqual({ name: "Countdown", title: "Count" });
    expect(new Map(builtinTexts()).get("todo")).toEqual({ es: { name: "Pendientes" }, en: { name: "To-do" }, ...otherNames("todo") });
  });

  it("hand over the other languages a folder brings", () => {
    const texts = new Map(builtinTexts([{ id: "tasks", texts: { es: { add: "Agregar" }, en: { add: "Add" }, fr: { name: "Tâches", add: "Ajouter" } } }]));
    expect(texts.get("tasks")).toEqual({
      ...otherNames("tasks"),
      es: { name: "Tareas", add: "Agregar" },
      en: { name: "Tasks", add: "Add" },
      fr: { name: "Tâches", add: "Ajouter" },
    });
  });

  it("load a folder's own texts of one language under the row's names", async () => {
    const own: Partial<Record<Locale, TextTable>> = { es: { title: "Cuenta" }, en: { title: "Count" }, ja: { title: "カウント" } };
    const lazy = new Map(
      builtinLazyTexts([
        { id: "countdown", loadTexts: async (code) => own[code] },
        { id: "todo", texts: { es: { empty: "Nada" }, en: { empty: "Nothing" } } },
      ]),
    );
    expect([...lazy.keys()]).toEqual(["countdown"]);
    const load = lazy.get("countdown")!;
    expect(await load("es")).toEqual({ name: "Countdown", title: "Cuenta" });
    expect(await load("en")).toEqual({ name: "Countdown", title: "Count" });
    expect(await load("ja")).toEqual({ name: "Countdown", title: "カウント" });
    expect(await load("de")).toEqual({ name: "Countdown" });
  });

  it("declare lazy agent actions and bring them on the first load, again after a failed one", async () => {
    const action: AgentAction = { name: "tasks_add", description: "Adds a task.", inputSchema: { type: "object", properties: {} }, handler: async () => null };
    let loads = 0;
    const tasks = builtinModules(() => {}, [
      {
        id: "tasks",
        loadActions: async () => {
          loads += 1;
          if (loads === 1) throw new Error("offline");
          return [action];
        },
      },
    ]).find((m) => m.id === "tasks")!;
    expect(tasks.agentActions).toBeUndefined();
    expect(tasks.declaredHooks).toEqual(["agentActions"]);
    await expect(tasks.ensureLoaded!()).rejects.toThrow("offline");
    expect(tasks.agentActions).toBeUndefined();
    await Promise.all([tasks.ensureLoaded!(), tasks.ensureLoaded?.()]);
    expect(loads).toBe(2);
    expect(tasks.agentActions).toEqual([action]);
    expect(tasks.ensureLoaded).toBeUndefined();
  });

  it("of this window find their own texts in their language's chunk, and a missing bundle is an error", async () => {
    const { folderTexts } = await import("./folder-texts");
    const lazy = widgetFolders().filter((folder) => folder.loadTexts);
    expect(lazy.length).toBeGreaterThan(10);
    for (const folder of lazy) {
      const [es, en] = await Promise.all([folder.loadTexts!("es"), folder.loadTexts!("en")]);
      expect(es, folder.id).toEqual(expect.objectContaining({ name: expect.any(String) }));
      expect(Object.keys(en!).sort(), folder.id).toEqual(Object.keys(es!).sort());
    }
    const pomodoro = lazy.find((folder) => folder.id === "pomodoro")!;
    expect(await pomodoro.loadTexts!("fr")).toEqual(expect.objectContaining({ work: "Concentration" }));
    await expect(folderTexts("es", "nope")).rejects.toThrow("no texts in widgets/nope/texts.ts");
    await expect(folderTexts("es", "games", "nope")).rejects.toThrow('no texts "nope" in widgets/games/texts.ts');
    // Every folder's texts are transformed on first import, which takes a
    // while on a loaded machine and grows with each widget.
  }, 30_000);
});
