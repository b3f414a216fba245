import { describe, expect, it } from "vitest";
import { chooseLanguage, fallbackChain, LOCALES, type Locale } from "./languages";
import { ALL_TABLES as FRAME_TABLES } from "./tables/all.test-support";
import {
  createTranslator,
  keyPaths,
  loadRuntimeTables,
  register,
  registerLazy,
  runtimeTablesLoaded,
  textOfLanguageMap,
  type TextSources,
  type TextTable,
} from "./translator";

function sources(frame: Partial<Record<Locale, TextTable>>, runtime: Partial<Record<Locale, Record<string, TextTable>>> = {}): TextSources {
  const tables = new Map<Locale, Map<string, TextTable>>();
  for (const [code, namespaces] of Object.entries(runtime)) tables.set(code as Locale, new Map(Object.entries(namespaces)));
  return { frame, runtime: tables };
}

describe("frame tables", () => {
  it("hold the same keys in all six languages", () => {
    const spanish = new Set(keyPaths(FRAME_TABLES.es));
    for (const code of LOCALES) {
      const keys = new Set(keyPaths(FRAME_TABLES[code]));
      const missing = [...spanish].filter((key) => !keys.has(key));
      const extra = [...keys].filter((key) => !spanish.has(key));
      expect({ code, missing, extra }).toEqual({ code, missing: [], extra: [] });
    }
  });

  it("hold every frame key the sources look up", () => {
    const sources = import.meta.glob<string>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.*", "!../**/*.test-support.*"], {
      query: "?raw",
      import: "default",
      eager: true,
    });
    const namespaces = new Set(Object.keys(FRAME_TABLES.es));
    const known = new Set(keyPaths(FRAME_TABLES.es));
    const missing: string[] = [];
    for (const [path, text] of Object.entries(sources)) {
      for (const [, call, key] of text.matchAll(/\b(t{1,2}n?)\(\s*"([A-Za-z]+(?:\.[\w-]+)+)"/g)) {
        // A plural lookup needs the key's "other" form.
        const held = call!.endsWith("n") ? known.has(`${key}.other`) : known.has(key!);
        if (namespaces.has(key!.split(".")[0]!) && !held) missing.push(`${key} (${path})`);
      }
    }
    expect(Object.keys(sources).length).toBeGreaterThan(50);
    expect(missing).toEqual([]);
  });

  it("have no empty texts", () => {
    const t = (code: Locale) => createTranslator(code, false);
    for (const code of LOCALES) {
      for (const key of keyPaths(FRAME_TABLES[code])) expect(t(code).t(key), `${code} ${key}`).not.toBe("");
    }
  });
});

describe("texts of the profile switcher, the layouts and the user tabs", () => {
  // key, Spanish, English, as the switcher and the panel show them.
  it.each([
    ["profiles.chipTitle", "Profile: {name} · cambiar", "Profile: {name} · switch"],
    ["profiles.defaultName", "Personal", "Personal"],
    ["profiles.newProfile", "Nuevo profile", "New profile"],
    ["profiles.rename", "Renombrar", "Rename"],
    ["profiles.delete", "Eliminar", "Delete"],
    ["profiles.namePlaceholder", "Nombre del profile", "Profile name"],
    ["profiles.create", "Crear", "Create"],
    ["profiles.duplicate", "Ya existe un profile con ese nombre", "A profile with that name already exists"],
    [
      "profiles.deleteConfirm",
      '¿Eliminar el profile "{name}"? Sus datos se borran de esta máquina.',
      'Delete the profile "{name}"? Its data is removed from this machine.',
    ],
    [
      "profiles.deleteFailed",
      "No pude borrar sus datos del disco. Sigue en la lista: probá de nuevo.",
      "Couldn't remove its data from disk. It's still listed — try again.",
    ],
    ["profiles.switchAria", "Cambiar de profile", "Switch profile"],
    ["app.emptyUserTab", "Este tab está vacío todavía.", "This tab is empty so far."],
    ["app.addWidget", "Agregar widget", "Add widget"],
    ["app.deletedTabToast", "Borraste el tab «{tab}»", "Deleted the «{tab}» tab"],
    ["app.removedInstanceToast", "Quitaste «{name}»", "Removed «{name}»"],
    ["app.launchWidget", "Lanzar widget", "Launch widget"],
    ["app.launchSearch", "Buscar…", "Search…"],
    ["app.rightEdge.enter", "Cambiar al modo barra derecha", "Switch to right-edge mode"],
    ["app.rightEdge.exit", "Volver al popover normal", "Back to the normal popover"],
    ["app.rightEdge.emptySpace", "Sin widgets todavía", "No widgets yet"],
    ["app.rightEdge.collapse", "Colapsar a íconos", "Collapse to icons"],
    ["app.rightEdge.expand", "Expandir la barra", "Expand the bar"],
    ["app.compactRail.enter", "Cambiar al riel compacto", "Switch to the compact rail"],
  ])("%s", (key, spanish, english) => {
    expect(createTranslator("es", false).t(key)).toBe(spanish);
    expect(createTranslator("en", false).t(key)).toBe(english);
    for (const code of LOCALES) expect(keyPaths(FRAME_TABLES[code]), code).toContain(key);
  });

  it("list every key of the docked and compact rails in every language", () => {
    const rail = [
      ...["enter", "exit", "hint", "emptySpace", "closeTab", "listHint", "listClose", "listExpand", "listCollapse", "collapse", "expand"].map(
        (k) => `app.rightEdge.${k}`,
      ),
      ...["enter", "exit", "hint"].map((k) => `app.compactRail.${k}`),
      ...["emptyUserTab", "removeWidget", "renameWidget", "addWidget", "deleteTabTitle", "deleteTabAria", "launchSearchHint"].map((k) => `app.${k}`),
    ];
    for (const code of LOCALES) {
      const keys = new Set(keyPaths(FRAME_TABLES[code]));
      expect(
        rail.filter((key) => !keys.has(key)),
        code,
      ).toEqual([]);
    }
  });
});

describe("choosing the language", () => {
  it.each([
    ["auto", "fr-CA", "fr"],
    ["auto", "sv-SE", "en"],
    ["de", "fr-CA", "de"],
    [undefined, "pt-BR", "pt"],
    [undefined, "de_AT", "de"],
    ["xx", "", "en"],
  ])("saved %s with tag %s gives %s", (saved, tag, expected) => {
    expect(chooseLanguage(saved, tag)).toBe(expected);
  });

  it.each([
    ["es", ["es"]],
    ["en", ["en", "es"]],
    ["ja", ["ja", "en", "es"]],
  ] as const)("chain of %s", (code, chain) => {
    expect(fallbackChain(code)).toEqual(chain);
  });
});

describe("lookup", () => {
  const fixture = sources(
    {
      es: { app: { a: "uno", b: "dos", empty: "" }, nest: { deep: { x: "hoja" } } },
      en: { app: { a: "one", b: "two", empty: "" }, nest: { deep: { x: "leaf" } } },
      de: { app: { a: "eins", empty: "" }, nest: { deep: { x: "Blatt" } } },
    },
    { es: { todo: { title: "Pendientes" } } },
  );

  it.each([
    ["de", "app.a", "eins"],
    ["de", "app.b", "two"],
    ["ja", "app.b", "two"],
    ["es", "app.b", "dos"],
    ["de", "app.empty", ""],
    ["de", "nest.deep", "nest.deep"],
    ["fr", "todo.title", "Pendientes"],
    ["en", "todo.title", "Pendientes"],
    ["de", "missing.key", "missing.key"],
    ["de", "nodot", "nodot"],
  ] as const)("%s %s gives %j", (code, key, expected) => {
    expect(createTranslator(code, false, fixture).t(key)).toBe(expected);
  });

  it("fills default placeholders with the Linux values, lets given values win and leaves unknown ones", () => {
    const { t } = createTranslator("es", false);
    expect(t("settings.appSwitcher")).toBe("Mostrar Trovane al cambiar de app (Alt+Tab)");
    expect(t("settings.appSwitcher", { switcher: "Super" })).toBe("Mostrar Trovane al cambiar de app (Super)");
    const raw = createTranslator("es", false, sources({ es: { k: "{mod}K {home}{x} {n}" } }));
    expect(raw.t("k", { n: 3 })).toBe("Ctrl+K ~/{x} 3");
  });
});

describe("plurals", () => {
  it.each([
    ["en", 1, "1 instance"],
    ["en", 0, "0 instances"],
    ["fr", 0, "0 instance"],
    ["fr", 2, "2 instances"],
    ["es", 1, "1 instancia"],
    ["ja", 1, "1 個のインスタンス"],
  ] as const)("%s with %d", (code, count, expected) => {
    expect(createTranslator(code, false).tn("settings.widgets.instances", count)).toBe(expected);
  });

  it("takes the rules of the language that holds the text and lets a value n win", () => {
    // Only English has the key: German asks English's rules, which is the same here,
    // but Japanese (no "one" category) must still pick "one" from the English text.
    const fixture = sources({ en: { c: { one: "{n} item", other: "{n} items" } } });
    expect(createTranslator("ja", false, fixture).tn("c", 1)).toBe("1 item");
    expect(createTranslator("en", false, fixture).tn("c", 5, { n: "five" })).toBe("five items");
  });

  it("takes the rules of the shown language for run-time texts, whichever language registered first", () => {
    const fixture = sources({}, { es: { w: { n: { one: "{n} fila", other: "{n} filas" } } }, fr: { w: { n: { one: "{n} ligne", other: "{n} lignes" } } } });
    expect(createTranslator("fr", false, fixture).tn("w.n", 0)).toBe("0 ligne");
    expect(createTranslator("es", false, fixture).tn("w.n", 0)).toBe("0 filas");
  });

  it("uses run-time plural texts", () => {
    const fixture = sources({}, { es: { w: { n: { one: "{n} fila", other: "{n} filas" } } } });
    expect(createTranslator("de", false, fixture).tn("w.n", 1)).toBe("1 fila");
    expect(createTranslator("de", false, fixture).tn("w.n", 4)).toBe("4 filas");
  });
});

describe("run-time namespaces", () => {
  it("a second registration replaces its languages and the first remover removes all", () => {
    const removeFirst = register("zz-test", { es: { a: "es1" }, en: { a: "en1" } });
    register("zz-test", { en: { a: "en2" } });
    expect(createTranslator("en", false).t("zz-test.a")).toBe("en2");
    expect(createTranslator("es", false).t("zz-test.a")).toBe("es1");
    removeFirst();
    expect(createTranslator("en", false).t("zz-test.a")).toBe("zz-test.a");
    expect(createTranslator("es", false).t("zz-test.a")).toBe("zz-test.a");
  });

  it("a namespace of its own chunks loads each language once, the chain only, and again after a failure", async () => {
    const loads: string[] = [];
    const tables: Partial<Record<string, TextTable>> = { es: { a: "hola" }, en: { a: "hi" }, de: { a: "hallo" } };
    registerLazy("zz-lazy", async (code) => {
      loads.push(code);
      if (loads.length === 1) throw new Error("chunk not found");
      return tables[code];
    });
    expect(runtimeTablesLoaded("es")).toBe(false);
    expect(createTranslator("en", false).t("zz-lazy.a")).toBe("zz-lazy.a");
    await expect(loadRuntimeTables("es")).rejects.toThrow("chunk not found");
    expect(runtimeTablesLoaded("es")).toBe(false);
    await Promise.all([loadRuntimeTables("es"), loadRuntimeTables("es")]);
    expect(loads).toEqual(["es", "es"]);
    expect(runtimeTablesLoaded("es")).toBe(true);
    expect(runtimeTablesLoaded("en")).toBe(false);
    expect(createTranslator("es", false).t("zz-lazy.a")).toBe("hola");
    // Another language brings what its chain lacks, and nothing twice.
    await loadRuntimeTables("fr");
    expect(loads.sort()).toEqual(["en", "es", "es", "fr"]);
    expect(runtimeTablesLoaded("fr")).toBe(true);
    expect(createTranslator("fr", false).t("zz-lazy.a")).toBe("hi");
    await loadRuntimeTables("de");
    expect(createTranslator("de", false).t("zz-lazy.a")).toBe("hallo");
    await loadRuntimeTables("en");
    expect(loads).toHaveLength(5);
  });

  it("a language map gives the first non-empty text along the chain", () => {
    expect(textOfLanguageMap({ es: "hola", en: "" }, "de")).toBe("hola");
    expect(textOfLanguageMap({ es: "hola", en: "hi" }, "de")).toBe("hi");
    expect(textOfLanguageMap({}, "de")).toBeUndefined();
  });
});

describe("texts of the widget data backups and the updates", () => {
  // key, the values its caller gives, Spanish, English.
  it.each([
    ["app.data", {}, "Datos", "Data"],
    [
      "app.dataHint",
      {},
      "Guardar una copia de los datos de este widget, o reemplazarlos con una copia.",
      "Save a copy of this widget's data, or replace it with a copy.",
    ],
    ["app.dataExport", {}, "Exportar (JSON)", "Export (JSON)"],
    ["app.dataExportHint", {}, "Guarda un archivo con los datos de este widget en Descargas.", "Saves a file with this widget's data to Downloads."],
    ["app.dataImport", {}, "Importar…", "Import…"],
    [
      "app.dataImportHint",
      {},
      "Reemplaza los datos de este widget con los de un respaldo. Pregunta antes.",
      "Replaces this widget's data with a backup's. Asks first.",
    ],
    ["app.dataImportTitle", { widget: "Tareas" }, "Importar datos de Tareas", "Import Tareas data"],
    [
      "app.dataImportWarn",
      { widget: "Tareas" },
      "Los datos actuales de «Tareas» se van a REEMPLAZAR por los del respaldo. Esto no se puede deshacer.",
      "«Tareas»'s current data will be REPLACED by the backup's. This can't be undone.",
    ],
    ["app.dataImportFrom", { when: "3/1/2026 09:05" }, "Respaldo del 3/1/2026 09:05", "Backup from 3/1/2026 09:05"],
    ["app.dataImportApp", { app: "1.4.0" }, "Exportado con la versión 1.4.0", "Exported with version 1.4.0"],
    ["app.dataImportOtherWidget", { widget: "notes" }, "Ese respaldo es de otro widget («notes»).", "That backup belongs to another widget («notes»)."],
    ["app.dataImportEmpty", {}, "Ese respaldo no trae datos para importar.", "That backup carries no data to import."],
    [
      "about.autoUpdate",
      {},
      "Las actualizaciones se instalan solas: vas a ver un aviso cuando haya una nueva.",
      "Updates install automatically — you'll see a banner when a new one is ready.",
    ],
    ["about.upToDate", {}, "Estás en la última versión.", "You're on the latest version."],
    ["about.updateAvailable", { v: "2.0" }, "Versión 2.0 disponible.", "Version 2.0 available."],
    ["about.updateError", {}, "No se pudo chequear.", "Couldn't check."],
    ["settings.updates.current", { v: "1.2.3" }, "Versión actual: 1.2.3", "Current version: 1.2.3"],
    [
      "settings.autoUpdateHint",
      {},
      "Las mejoras se descargan solas y quedan listas. Se aplican cuando la app se recarga. Las urgentes se aplican solas.",
      "Improvements download on their own and stay ready. They apply when the app reloads. Urgent ones apply by themselves.",
    ],
  ] as const)("%s", (key, values, spanish, english) => {
    expect(createTranslator("es", false).t(key, values)).toBe(spanish);
    expect(createTranslator("en", false).t(key, values)).toBe(english);
    // The other languages fill the same placeholders.
    for (const code of LOCALES) expect(createTranslator(code, false).t(key, values), code).not.toMatch(/\{\w+\}/);
  });
});
