import { beforeEach, describe, expect, it, vi } from "vitest";
import { createTranslator } from "../i18n";
import { openCatalogWindow, openSettingsWindow } from "../commands/windows";
import { openCatalog, openSettings } from "./secondary-windows";

vi.mock("../commands/windows", () => ({ openCatalogWindow: vi.fn(() => Promise.resolve()), openSettingsWindow: vi.fn(() => Promise.resolve()) }));
vi.mock("../records", () => ({ deviceStore: () => ({ mutate: () => Promise.resolve() }) }));

beforeEach(() => vi.clearAllMocks());

describe("secondary window titles", () => {
  it.each([
    ["es", "settings", "Ajustes — Quorvantel Trovane"],
    ["en", "settings", "Settings — Quorvantel Trovane"],
    ["es", "catalog", "Catálogo — Quorvantel Trovane"],
    ["en", "catalog", "Catalog — Quorvantel Trovane"],
    ["de", "catalog", "Katalog — Quorvantel Trovane"],
  ] as const)("%s %s window", (code, which, title) => {
    const { t } = createTranslator(code, false);
    if (which === "settings") openSettings(t, "dark");
    else openCatalog(t, "dark");
    const open = which === "settings" ? openSettingsWindow : openCatalogWindow;
    expect(open).toHaveBeenCalledWith({ title, theme: "dark" });
  });
});
