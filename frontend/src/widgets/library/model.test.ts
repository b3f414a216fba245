import { describe, expect, it } from "vitest";
import {
  addCategory,
  addSnippet,
  addSnippetUnlessPresent,
  bodyHash,
  categoryChips,
  defaultTitle,
  deleteFolder,
  DEFAULT_LIBRARY,
  expandTemplate,
  exportLibrary,
  filterSnippets,
  folderRenameTarget,
  folderTree,
  importDifference,
  libraryStats,
  LIBRARY_MAX_SNIPPETS,
  mergeImport,
  normalizeCategoryPath,
  normalizeLibrary,
  normalizeSnippet,
  parseLibraryImport,
  parseTags,
  recordUse,
  renameFolder,
  renameTag,
  resolveSnippetRef,
  snippetPreview,
  tagChips,
  templateVariables,
  updateSnippet,
  usesClipboard,
  validateBody,
  type LibraryData,
  type Snippet,
} from "./model";

const snippet = (id: string, extra: Partial<Snippet> = {}): Snippet => ({
  id,
  title: id,
  body: `body of ${id}`,
  category: "",
  tags: [],
  favorite: false,
  uses: 0,
  lastUsedAt: 0,
  createdAt: 0,
  updatedAt: 0,
  ...extra,
});
const library = (snippets: Snippet[], categories: string[] = []): LibraryData => ({ version: 2, snippets, categories });
const ids = (list: readonly Snippet[]) => list.map((one) => one.id);

describe("normalisation", () => {
  it.each([
    ["blank lines first", "\n  \n  Primera línea\nsegunda", "Primera línea"],
    ["a long first line", "x".repeat(60), `${"x".repeat(47)}…`],
    ["exactly 48", "y".repeat(48), "y".repeat(48)],
  ])("derives a title from %s", (_, body, title) => expect(defaultTitle(body)).toBe(title));

  it.each([
    ["#Cliente, frío , cliente", ["cliente", "frío"]],
    [["##Dos  Palabras", "dos palabras", ""], ["dos palabras"]],
    ["a\nb,a", ["a", "b"]],
    [`#${"z".repeat(30)}`, ["z".repeat(24)]],
  ])("parses the tags %j", (input, tags) => expect(parseTags(input)).toEqual(tags));

  it("normalises category paths and adds them once whatever their case", () => {
    expect(normalizeCategoryPath(" Prompts / / Ventas /")).toBe("Prompts/Ventas");
    const once = addCategory(["Prompts"], " Prompts / / Ventas /");
    expect(once).toEqual(["Prompts", "Prompts/Ventas"]);
    expect(addCategory(once, "prompts/ventas")).toBe(once);
    expect(addCategory(once, " / ")).toBe(once);
  });

  it("hashes bodies as 32-bit signed Java strings do", () => {
    expect(bodyHash("")).toBe(0);
    expect(bodyHash("hola")).toBe(3208380);
    expect(bodyHash("x".repeat(20))).toBe(845403648);
    expect(bodyHash("x".repeat(7))).toBe(-1618693256);
  });

  it("normalises stored values and drops snippets without text", () => {
    expect(normalizeLibrary(null)).toEqual(DEFAULT_LIBRARY);
    expect(normalizeLibrary({ snippets: "no" })).toEqual(DEFAULT_LIBRARY);
    const data = normalizeLibrary({
      categories: [" Emails ", "", 3],
      snippets: [{ body: "   " }, { body: "  Hola\n", title: " ", tags: "#A", uses: 2.7, favorite: "yes", createdAt: 5 }, "texto"],
    });
    expect(data.categories).toEqual(["Emails"]);
    expect(data.snippets).toEqual([
      {
        id: `s5-${Math.abs(bodyHash("Hola"))}`,
        title: "Hola",
        body: "Hola",
        category: "",
        tags: ["a"],
        favorite: false,
        uses: 2,
        lastUsedAt: 0,
        createdAt: 5,
        updatedAt: 5,
      },
    ]);
    expect(normalizeSnippet({ body: "x", id: "" }, 7)?.id).toBe(`s7-${Math.abs(bodyHash("x"))}`);
  });
});

describe("changes", () => {
  it("adds a trimmed snippet first, files its category and ignores blank bodies", () => {
    const start = library([snippet("old")], ["Prompts"]);
    expect(addSnippet(start, { body: " \n\t" }, "n", 9)).toBe(start);
    const added = addSnippet(start, { body: "  Hola  ", category: "Prompts / Ventas", tags: "Cliente" }, "n", 9);
    expect(ids(added.snippets)).toEqual(["n", "old"]);
    expect(added.snippets[0]).toMatchObject({ title: "Hola", body: "Hola", category: "Prompts/Ventas", tags: ["cliente"], createdAt: 9, updatedAt: 9 });
    expect(added.categories).toEqual(["Prompts", "Prompts/Ventas"]);
  });

  it("refuses a duplicate body for the capture and the assistant", () => {
    const start = library([snippet("a", { body: "Hola" })]);
    const again = addSnippetUnlessPresent(start, { body: " Hola " }, "b", 1);
    expect(again).toEqual({ state: start, snippet: start.snippets[0], alreadyExisted: true });
    expect(addSnippetUnlessPresent(start, { body: "" }, "b", 1).snippet).toBeNull();
    expect(addSnippetUnlessPresent(start, { body: "Chau" }, "b", 1).snippet?.id).toBe("b");
  });

  it("stops growing at the snippet limit", () => {
    const full = library(Array.from({ length: LIBRARY_MAX_SNIPPETS }, (_, index) => snippet(`s${index}`)));
    expect(addSnippet(full, { body: "uno más" }, "x", 1)).toBe(full);
    expect(addSnippetUnlessPresent(full, { body: "uno más" }, "x", 1).snippet).toBeNull();
    expect(mergeImport(full, [snippet("x")], []).snippets).toHaveLength(LIBRARY_MAX_SNIPPETS);
  });

  it("updates the text and keeps the counters; record_use counts a copy", () => {
    const start = library([snippet("a", { uses: 3, favorite: true, tags: ["t"] })]);
    const updated = updateSnippet(start, "a", { body: "nuevo", title: "", category: "X" }, 50);
    expect(updated.snippets[0]).toMatchObject({ body: "nuevo", title: "nuevo", category: "X", tags: ["t"], uses: 3, favorite: true, updatedAt: 50 });
    expect(updateSnippet(start, "a", { body: " " }, 50)).toBe(start);
    expect(recordUse(start, "a", 70).snippets[0]).toMatchObject({ uses: 4, lastUsedAt: 70 });
    expect(recordUse(library([snippet("a", { lastUsedAt: 5 })]), "a", 0).snippets[0]?.lastUsedAt).toBe(5);
  });

  it("validates bodies against the byte limit, an unchanged stored body passing", () => {
    const big = "é".repeat(524_289);
    expect(validateBody("  ")).toBe("empty");
    expect(validateBody("a".repeat(1_048_576))).toBe("valid");
    expect(validateBody(big)).toBe("tooLarge");
    expect(validateBody(big, big)).toBe("valid");
    expect(validateBody(`${big}!`, big)).toBe("tooLarge");
  });
});

describe("folders and tags", () => {
  const data = library(
    [snippet("a", { category: "Prompts" }), snippet("b", { category: "Prompts/Ventas" }), snippet("c", { category: "Emails", tags: ["frio", "frío"] })],
    ["Prompts", "Prompts/Ventas", "Emails"],
  );

  it("renames a folder with everything under it, never merging or changing only the case", () => {
    const renamed = renameFolder(data, "Prompts", "Plantillas");
    expect(renamed.categories).toEqual(["Plantillas", "Plantillas/Ventas", "Emails"]);
    expect(renamed.snippets.map((one) => one.category)).toEqual(["Plantillas", "Plantillas/Ventas", "Emails"]);
    expect(renameFolder(data, "Prompts", "prompts")).toBe(data);
    expect(renameFolder(data, "Prompts", "EMAILS")).toBe(data);
    expect(renameFolder(data, "Nada", "Otra")).toBe(data);
    expect(folderRenameTarget("Prompts/Ventas", " Compras / B2B ")).toBe("Prompts/Compras/B2B");
    expect(folderRenameTarget("Prompts/Ventas", " ")).toBe("Prompts/Ventas");
  });

  it("deletes a folder and its subfolders, moving their snippets out", () => {
    const deleted = deleteFolder(data, "Prompts");
    expect(deleted.categories).toEqual(["Emails"]);
    expect(deleted.snippets.map((one) => one.category)).toEqual(["", "", "Emails"]);
    expect(deleteFolder(data, "Nada")).toBe(data);
  });

  it("merges a renamed tag with one already there", () => {
    expect(renameTag(data, "frio", "Frío").snippets[2]?.tags).toEqual(["frío"]);
    expect(renameTag(data, "frio", "#frio")).toBe(data);
  });

  it("lists category chips around the active path and builds the tree with totals", () => {
    const categories = ["Prompts", "Prompts/Ventas", "Prompts/Ventas/B2B", "Prompts/Code", "Emails"];
    expect(categoryChips(categories, null)).toEqual(["Prompts", "Emails"]);
    expect(categoryChips(categories, "Prompts/Ventas")).toEqual(["Prompts", "Prompts/Ventas", "Prompts/Ventas/B2B", "Prompts/Code", "Emails"]);
    const tree = folderTree(data, data.snippets, "es");
    expect(tree.map((node) => [node.label, node.total])).toEqual([
      ["Emails", 1],
      ["Prompts", 2],
    ]);
    expect(tree[1]?.children.map((node) => [node.path, node.total])).toEqual([["Prompts/Ventas", 1]]);
  });

  it("puts active tags first in the chips", () => {
    const list = [snippet("a", { tags: ["x", "y"] }), snippet("b", { tags: ["y"] })];
    expect(tagChips(list, ["X", "zz"])).toEqual([
      { tag: "x", count: 1, active: true },
      { tag: "zz", count: 0, active: true },
      { tag: "y", count: 2, active: false },
    ]);
  });
});

describe("templates", () => {
  const body = "Hola {{ Nombre }}, hoy es {{fecha}} {{nombre}} {{ otro}}";
  it("finds the variables once, without the built-in names", () => {
    expect(templateVariables(body)).toEqual(["Nombre", "otro"]);
    expect(templateVariables("{{}} {{ a{b }}")).toEqual([]);
    expect(usesClipboard("pega: {{ Portapapeles }}")).toBe(true);
    expect(usesClipboard("{{ nombre }}")).toBe(false);
  });

  it("fills given values and built-ins, leaving empty ones as written", () => {
    const now = new Date(2026, 4, 7, 9, 5).getTime();
    const context = { now, clipboard: "copiado", locale: "es-AR" };
    const date = new Date(now).toLocaleDateString("es-AR");
    expect(expandTemplate(body, { Nombre: "Ana", otro: "" }, context)).toBe(`Hola Ana, hoy es ${date} Ana {{ otro}}`);
    expect(expandTemplate("{{clipboard}} a las {{hora}}", {}, context)).toBe(
      `copiado a las ${new Date(now).toLocaleTimeString("es-AR", { hour: "2-digit", minute: "2-digit" })}`,
    );
  });
});

describe("search and order", () => {
  const list = [
    snippet("a", { title: "Alfa", tags: ["cliente"], body: "Algo urgente", updatedAt: 3, uses: 1, lastUsedAt: 9 }),
    snippet("b", { title: "Beta", tags: ["cliente", "urgente"], updatedAt: 2, uses: 1, lastUsedAt: 10 }),
    snippet("c", { title: "Gama urgente", updatedAt: 5, uses: 7 }),
    snippet("d", { title: "delta", favorite: true, updatedAt: 1, category: "Prompts/Ventas" }),
  ];
  it.each([
    [{ text: "#cliente urgente" }, ["a", "b"]],
    // The token anywhere among the words and in any letter case; two tags are both wanted.
    [{ text: "urgente #CLIENTE" }, ["a", "b"]],
    [{ text: "#cliente #urgente" }, ["b"]],
    [{ text: "URGENTE" }, ["c", "a", "b"]],
    [{ category: "" }, ["c", "a", "b"]],
    [{ category: "Prompts" }, ["d"]],
    [{ sort: "used" as const }, ["d", "c", "b", "a"]],
    [{ sort: "alpha" as const }, ["d", "a", "b", "c"]],
    [{}, ["d", "c", "a", "b"]],
    [{ tags: ["CLIENTE"], text: "#urgente" }, ["b"]],
  ])("filters %j", (query, expected) => expect(ids(filterSnippets(list, query, "es"))).toEqual(expected));

  it("counts the usage figures", () => {
    const stats = libraryStats(library([...list, snippet("e", { body: "{{x}}" })]), "es");
    expect(stats).toMatchObject({ total: 5, copies: 9, neverUsed: 2, favorites: 1, withVariables: 1, lastUsedAt: 10 });
    expect(ids(stats.top)).toEqual(["c", "b", "a"]);
    expect(stats.byCategory).toEqual([
      { name: "", count: 4 },
      { name: "Prompts", count: 1 },
    ]);
  });

  it("resolves references by id, exact title, then a unique part", () => {
    expect(resolveSnippetRef(list, "c").id).toBe("c");
    expect(resolveSnippetRef(list, "BETA").id).toBe("b");
    expect(resolveSnippetRef(list, "gam").id).toBe("c");
    expect(() => resolveSnippetRef(list, "zzz")).toThrow('No snippet matches "zzz". Use library_search to find it.');
    expect(() => resolveSnippetRef(list, "E")).toThrow(
      '"E" is ambiguous — matches: "Beta" (id b), "Gama urgente" (id c), "delta" (id d). Call again with the id.',
    );
    expect(() => resolveSnippetRef(list, " ")).toThrow();
  });

  it("cuts previews at 160 characters", () => {
    expect(snippetPreview(snippet("p", { body: "x".repeat(160) }))).toMatchObject({ preview: "x".repeat(160), truncated: false });
    expect(snippetPreview(snippet("p", { body: "x".repeat(161) }))).toMatchObject({ preview: `${"x".repeat(159)}…`, truncated: true });
  });
});

describe("export and import", () => {
  it("round-trips an export and adds nothing the second time", () => {
    const data = library([snippet("a", { category: "Prompts/Ventas" }), snippet("b")], ["Prompts"]);
    const text = exportLibrary(data, 123);
    expect(Object.keys(JSON.parse(text))).toEqual(["kind", "version", "exportedAt", "categories", "snippets"]);
    const imported = parseLibraryImport(text);
    expect(imported.snippets).toEqual(data.snippets);
    expect(importDifference(data, imported.snippets)).toEqual({ add: [], skipped: 2 });
    const empty = library([], []);
    const merged = mergeImport(empty, importDifference(empty, imported.snippets).add, imported.categories);
    expect(merged).toEqual({ version: 2, snippets: data.snippets, categories: ["Prompts", "Prompts/Ventas"] });
  });

  it("imports bare arrays, gives stable ids, and counts repeats inside a file", () => {
    const file = JSON.stringify([{ body: "uno", createdAt: 4 }, { body: "dos" }, { id: "x", body: "tres" }, { id: "x", body: "otra" }]);
    const first = parseLibraryImport(file);
    expect(first.snippets.map((one) => one.id)).toEqual([`s4-${Math.abs(bodyHash("uno"))}`, `s0-${Math.abs(bodyHash("dos"))}`, "x", "x"]);
    const data = library([snippet("x")]);
    expect(importDifference(data, first.snippets).add.map((one) => one.body)).toEqual(["uno", "dos"]);
    expect(importDifference(data, first.snippets).skipped).toBe(2);
    expect(parseLibraryImport(file).snippets.map((one) => one.id)).toEqual(first.snippets.map((one) => one.id));
  });

  it.each([
    ["{", "no es un JSON válido"],
    ['{"snippets": 3}', "no tiene una lista de snippets"],
    ["42", "no tiene una lista de snippets"],
    ['[{"body": "  "}]', "no hay ningún snippet con texto"],
  ])("refuses %s", (text, message) => expect(() => parseLibraryImport(text)).toThrow(message));
});
