// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PaletteItem, PaletteMode } from "./model";

vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({ t: (key: string) => key, locale: "en" }),
}));
const { CommandPalette } = await import("./CommandPalette");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: ReturnType<typeof createRoot> | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

const ITEMS: PaletteItem[] = [
  { id: "tasks", name: "Tasks", launchable: true },
  { id: "board", name: "Board", launchable: false },
  { id: "action:shortcuts", name: "Shortcuts", kind: "action" },
];

async function open(mode: PaletteMode, initialQuery = "") {
  const chosen: [string, string][] = [];
  const typed = vi.fn();
  const opener = document.createElement("button");
  document.body.append(opener);
  opener.focus();
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () =>
    root!.render(
      <CommandPalette
        mode={mode}
        initialQuery={initialQuery}
        main={ITEMS}
        extras={[{ id: "off", name: "Tally", kind: "disabled" }]}
        recent={["board"]}
        onChoose={(item, how) => void chosen.push([item.id, how])}
        onClose={() => void root!.render(<></>)}
        onFirstTyping={typed}
      />,
    ),
  );
  const field = container.querySelector("input")!;
  const key = (key: string, init: KeyboardEventInit = {}) =>
    act(async () => void field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ...init })));
  const type = (value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const rows = () =>
    [...container.querySelectorAll<HTMLElement>('[role="option"]')].map(
      (row) => `${row.dataset.itemId}${row.getAttribute("aria-selected") === "true" ? "*" : ""}`,
    );
  return { container, field, key, type, rows, chosen, typed, opener };
}

describe("command palette", () => {
  it("takes the focus with the caret after the initial text and gives it back on closing", async () => {
    const { field, opener, container } = await open("jump", "ta");
    expect(document.activeElement).toBe(field);
    expect(field.selectionStart).toBe(2);
    container.querySelector<HTMLButtonElement>('button[aria-label="common.close"]')!.click();
    await act(async () => undefined);
    expect(document.activeElement).toBe(opener);
  });

  it("moves the selection cyclically and back to the top when the query changes", async () => {
    const { key, type, rows, container } = await open("jump");
    expect(rows()).toEqual(["board*", "tasks", "action:shortcuts"]);
    expect([...container.querySelectorAll(".palette-group")].map((h) => h.textContent)).toEqual(["command.groupRecent", "command.groupAll"]);
    await key("ArrowUp");
    expect(rows()).toEqual(["board", "tasks", "action:shortcuts*"]);
    await key("ArrowDown");
    expect(rows()).toEqual(["board*", "tasks", "action:shortcuts"]);
    await key("ArrowDown");
    await type("a");
    expect(rows()[0]).toMatch(/\*$/);
  });

  it("launches with Ctrl+Enter in jump mode and picks with Enter", async () => {
    const { key, type, chosen, typed, container } = await open("jump");
    await type("tas");
    expect(typed).toHaveBeenCalledTimes(1);
    expect(container.querySelector(".palette-action")!.textContent).toBe("Ctrl+↵ command.launch");
    await key("Enter", { ctrlKey: true });
    await key("Enter");
    await type("tal");
    expect(container.querySelector(".palette-group")!.textContent).toBe("command.groupDisabled");
    await key("Enter");
    expect(chosen).toEqual([
      ["tasks", "launch"],
      ["tasks", "pick"],
      ["off", "pick"],
    ]);
    expect(typed).toHaveBeenCalledTimes(1);
  });

  it("launches with a plain Enter in launch mode and says so when nothing matches", async () => {
    const { key, type, chosen, typed, container } = await open("launch", "tas");
    await key("Enter");
    expect(chosen).toEqual([["tasks", "launch"]]);
    await type("zzz");
    expect(typed).not.toHaveBeenCalled();
    expect(container.querySelector(".palette-empty")!.textContent).toBe("command.empty");
  });
});
