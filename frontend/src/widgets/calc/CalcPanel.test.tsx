// @vitest-environment jsdom
import { act, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Book } from "./model";

// The book in memory; writes land at once, as they do for the page that made them.
const memory = vi.hoisted(() => {
  let value: Record<string, unknown> = {};
  const listeners = new Set<() => void>();
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  };
  return {
    reset(next: Record<string, unknown>) {
      value = next;
    },
    get: () => value,
    clipboard: { text: "", written: [] as string[] },
    events: new Map<string, () => void>(),
    handle: {
      get: () => value,
      use: () => value,
      subscribe,
      async mutate(change: (current: Record<string, unknown>) => Record<string, unknown>) {
        value = change(value);
        for (const listener of [...listeners]) listener();
      },
      async load() {
        return value;
      },
    },
  };
});

vi.mock("./store", () => ({
  calcStore: {
    ...memory.handle,
    use: function useBook() {
      return useSyncExternalStore(memory.handle.subscribe, memory.handle.get);
    },
  },
  pageLanguage: () => "es",
}));
vi.mock("../../host", () => ({
  listen: async (event: string, handler: () => void) => {
    memory.events.set(event, handler);
    return () => memory.events.delete(event);
  },
  readText: async () => memory.clipboard.text,
  writeText: async (text: string) => void memory.clipboard.written.push(text),
}));
vi.mock("../../commands/config", () => ({ saveCsv: async () => "/tmp/x.csv", openPath: async () => undefined }));
vi.mock("../../i18n", () => ({
  useI18n: () => ({
    locale: "es",
    t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key),
    tn: (key: string, n: number) => `${key} ${n}`,
  }),
}));

const { default: CalcPanel } = await import("./CalcPanel");
const { clearHistory, MAX_UNDO, recordBefore, takeRedo, takeUndo } = await import("./history");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;

beforeEach(() => {
  clearHistory();
  memory.clipboard.text = "";
  memory.clipboard.written = [];
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

function book(cells: Record<string, string>, more: object[] = []) {
  return { version: 2, sheets: [{ id: "s1", name: "Hoja 1", cells }, ...more], activeId: "s1" };
}

async function mount(stored: Record<string, unknown>) {
  memory.reset(stored);
  const host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<CalcPanel />));
}

const cell = (id: string) => document.querySelector<HTMLElement>(`[data-cell="${id}"]`)!;
const grid = () => document.querySelector<HTMLElement>('[data-calc="grid"]')!;
const status = () => document.querySelector('[data-calc="status"]')!.textContent;
const cellsNow = () => (memory.get().sheets as { cells: Record<string, string> }[])[0]!.cells;

async function press(target: HTMLElement, key: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });
}

async function down(id: string, init: MouseEventInit = {}) {
  await act(async () => {
    cell(id).dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, ...init }));
  });
}

async function typeInEditor(text: string) {
  const input = document.querySelector<HTMLInputElement>('[data-calc="editor"]')!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await press(input, "Enter");
}

describe("the spreadsheet panel", () => {
  it("commits a typed formula, shows its result and keeps working beside a broken one", async () => {
    await mount(book({ A1: "2", B1: "=A1*" }));
    await down("A2");
    await press(grid(), "=");
    await typeInEditor("=A1*21");
    expect(cellsNow().A2).toBe("=A1*21");
    expect(cell("A2").textContent).toBe("42");
    expect(cell("B1").textContent).toBe("#ERR");
    expect(cell("B1").className).toContain("is-error");
    expect(document.activeElement).toBe(grid());
    expect(cell("A3").className).toContain("is-focus");
  });

  it("inserts the id of a cell pressed while a formula is edited", async () => {
    await mount(book({ C3: "7" }));
    await down("A1");
    await press(grid(), "=");
    await down("C3");
    await press(document.querySelector<HTMLInputElement>('[data-calc="editor"]')!, "Enter");
    expect(cellsNow().A1).toBe("=C3");
    expect(cell("A1").textContent).toBe("7");
  });

  it("pastes a two-column table at C5 over the sheet and keeps the cells it does not cover", async () => {
    await mount(book({ A1: "keep", C5: "old", E5: "right" }));
    memory.clipboard.text = "1\t2\n3\t4\n";
    await down("C5");
    await press(grid(), "v", { ctrlKey: true });
    expect(cellsNow()).toEqual({ A1: "keep", C5: "1", D5: "2", C6: "3", D6: "4", E5: "right" });
    expect(status()).toBe('calc.toast.pasted {"origin":"C5"}');
  });

  it("copies the selection as TSV and fills it down", async () => {
    await mount(book({ A1: "=B1*2", B1: "3", B2: "4" }));
    await down("A1");
    await down("A2", { shiftKey: true });
    await press(grid(), "c", { ctrlKey: true });
    expect(memory.clipboard.written).toEqual(["6\n"]);
    await press(grid(), "d", { ctrlKey: true });
    expect(cellsNow().A2).toBe("=B2*2");
    expect(cell("A2").textContent).toBe("8");
    expect(status()).toBe("calc.toast.filledDown");
  });

  it("refuses the seventh sheet and offers no delete on the last one", async () => {
    await mount(book({}));
    expect(document.querySelector('[data-calc="delete-sheet"]')).toBeNull();
    const add = document.querySelector<HTMLButtonElement>('[data-calc="add-sheet"]')!;
    for (let n = 0; n < 6; n++) await act(async () => add.click());
    expect((memory.get().sheets as unknown[]).length).toBe(6);
    expect(status()).toBe('calc.toast.maxSheets {"n":6}');
    expect(document.querySelectorAll('[data-calc="delete-sheet"]')).toHaveLength(6);
  });

  it("clears the sheet with a toast and then disables the button", async () => {
    await mount(book({ A1: "1" }));
    const clear = document.querySelector<HTMLButtonElement>('[data-calc="clear-sheet"]')!;
    await act(async () => clear.click());
    expect(cellsNow()).toEqual({});
    expect(status()).toBe("calc.toast.sheetCleared");
    expect(clear.disabled).toBe(true);
  });

  it("shows the message of the focus cell and cycles the number format", async () => {
    await mount(book({ A1: "1,5", A2: "=SUM(A1:A1)", A3: "=A3" }));
    await down("A2");
    expect(document.querySelector('[data-calc="message"]')!.textContent).toBe("calc.cell.skipsLookalikes 1");
    await down("A3");
    expect(document.querySelector('[data-calc="message"]')!.textContent).toBe('calc.err.cycle {"detail":"A3"}');
    expect(cell("A3").textContent).toBe("#CIRC");
    const format = document.querySelector<HTMLButtonElement>('[data-calc="format"]')!;
    expect(format.textContent).toBe("123");
    await act(async () => format.click());
    expect(format.textContent).toBe("1,2");
    expect((memory.get().sheets as { format?: string }[])[0]!.format).toBe("thousands");
  });

  it.each([
    ["Enter", "Ventas", "=Ventas!A1"],
    ["Escape", "Datos", "=Datos!A1"],
  ])("renames a sheet from its tab with %s", async (key, name, formula) => {
    await mount(book({ A1: "=Datos!A1" }, [{ id: "s2", name: "Datos", cells: { A1: "4" } }]));
    const tab = document.querySelector<HTMLElement>('[data-sheet="Datos"]')!;
    await act(async () => tab.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const input = document.querySelector<HTMLInputElement>(".calc-rename")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    await act(async () => {
      setter.call(input, "Ventas");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await press(input, key);
    await act(async () => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    const sheets = memory.get().sheets as { name: string; cells: Record<string, string> }[];
    expect(sheets.map((sheet) => sheet.name)).toEqual(["Hoja 1", name]);
    expect(sheets[0]!.cells.A1).toBe(formula);
    expect(cell("A1").textContent).toBe("4");
  });

  describe("its own undo history", () => {
    const sheetNow = () => (memory.get().sheets as { format?: string; cells: Record<string, string> }[])[0]!;
    const button = (name: string) => document.querySelector<HTMLButtonElement>(`[data-calc="${name}"]`);

    async function typeAt(id: string, text: string) {
      await down(id);
      await press(grid(), text[0]!);
      await typeInEditor(text);
    }

    it("undoes and redoes cell edits with the keys; formats and sheet switches take no entry", async () => {
      await mount(book({ A1: "1" }, [{ id: "s2", name: "Datos", cells: {} }]));
      await act(async () => button("format")!.click());
      await act(async () => document.querySelector<HTMLElement>('[data-sheet="Datos"]')!.click());
      await act(async () => document.querySelector<HTMLElement>('[data-sheet="Hoja 1"]')!.click());
      await typeAt("A1", "2");
      await act(async () => grid().focus());
      await press(grid(), "z", { ctrlKey: true });
      expect(sheetNow().cells.A1).toBe("1");
      // Nothing older than the edit: a second undo leaves the format as it is.
      await press(grid(), "z", { ctrlKey: true });
      expect(sheetNow().format).toBe("thousands");
      expect(button("undo")!.disabled).toBe(true);
      await press(grid(), "z", { ctrlKey: true, shiftKey: true });
      expect(sheetNow().cells.A1).toBe("2");
      await press(grid(), "z", { ctrlKey: true });
      await press(grid(), "y", { ctrlKey: true });
      expect(sheetNow().cells.A1).toBe("2");
    });

    it("brings a cleared sheet back and puts a deleted sheet back from the buttons", async () => {
      await mount(book({ A1: "1", B2: "2" }, [{ id: "s2", name: "Datos", cells: { A1: "x" } }]));
      expect(button("undo")).toBeNull();
      await act(async () => button("clear-sheet")!.click());
      expect(sheetNow().cells).toEqual({});
      await act(async () => button("undo")!.click());
      expect(sheetNow().cells).toEqual({ A1: "1", B2: "2" });
      await act(async () => button("redo")!.click());
      expect(sheetNow().cells).toEqual({});
      await act(async () => document.querySelectorAll<HTMLButtonElement>('[data-calc="delete-sheet"]')[1]!.click());
      expect((memory.get().sheets as unknown[]).length).toBe(1);
      await act(async () => button("undo")!.click());
      expect((memory.get().sheets as { name: string }[]).map((sheet) => sheet.name)).toEqual(["Hoja 1", "Datos"]);
    });

    it(`keeps the last ${MAX_UNDO} snapshots, the oldest dropped first`, () => {
      const books = Array.from({ length: MAX_UNDO + 2 }, (_, n) => book({ A1: String(n) }) as unknown as Book);
      for (const entry of books.slice(0, -1)) recordBefore(entry);
      const restored: Book[] = [];
      let current = books.at(-1)!;
      for (let taken = takeUndo(current); taken !== null; taken = takeUndo(current)) {
        restored.push(taken);
        current = taken;
      }
      expect(restored).toHaveLength(MAX_UNDO);
      expect(restored.at(-1)).toBe(books[1]);
      expect(takeRedo(current)).toBe(books[2]);
    });

    it("is the one the widget menu undoes and redoes through", async () => {
      const { widget } = await import("./index");
      const own = await widget.module!.loadUndo!();
      await mount(book({ A1: "1" }));
      expect(own.status()).toEqual({ canUndo: false, canRedo: false });
      await typeAt("A1", "2");
      expect(own.status()).toEqual({ canUndo: true, canRedo: false });
      await act(async () => own.undo());
      expect(sheetNow().cells.A1).toBe("1");
      expect(own.status()).toEqual({ canUndo: false, canRedo: true });
      await act(async () => own.redo());
      expect(sheetNow().cells.A1).toBe("2");
    });

    it("is emptied when the profile changes", async () => {
      await mount(book({ A1: "1" }));
      await typeAt("A1", "2");
      expect(button("undo")).not.toBeNull();
      await act(async () => memory.events.get("profile-changed")!());
      expect(button("undo")).toBeNull();
      await act(async () => grid().focus());
      await press(grid(), "z", { ctrlKey: true });
      expect(sheetNow().cells.A1).toBe("2");
    });
  });
});
