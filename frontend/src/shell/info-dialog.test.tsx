// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WidgetModule } from "../widgets/types";

vi.mock("../records", async (original) => ({
  ...(await original<typeof import("../records")>()),
  deviceStore: () => ({ use: () => ({}) }),
}));
vi.mock("./clipboard", () => ({ versionOnce: () => Promise.resolve("2.4.0") }));
vi.mock("../i18n", async (original) => {
  const real = await original<typeof import("../i18n")>();
  const english = real.createTranslator("en", false);
  return { ...real, useI18n: () => ({ ...english, setLocale: () => undefined }) };
});

const { InfoDialog } = await import("./dialogs");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = "";
});

describe("a built-in widget's information sheet", () => {
  it("names the application's maker as its author and the application's version", async () => {
    const container = document.createElement("div");
    document.body.append(container);
    const root = createRoot(container);
    const module = { id: "todo", name: "To-do", icon: () => null, category: "productivity", Component: () => null } as unknown as WidgetModule;
    await act(async () => root.render(<InfoDialog module={module} layout={{ version: 1 }} onClose={() => undefined} />));
    const row = (name: string) => document.querySelector(`[data-info-sheet="todo"] [data-info-row="${name}"] dd`)?.textContent;
    expect(row("author")).toBe("Quorvantel");
    expect(row("version")).toContain("2.4.0");
    await act(async () => root.unmount());
  });
});
