// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readCatalog } from "./model";

const installCalls: unknown[] = [];
const document = {
  version: 2,
  items: [
    { kind: "widget", id: "beta", name: "Beta", version: "1.0.0", minHostApi: "0.24.0", url: "https://x.example/beta-1.0.0.zip", sha256: "ab", sig: "s" },
    { kind: "widget", id: "gamma", name: "Gamma", version: "2.0.0", minHostApi: "0.24.0", url: "https://x.example/gamma-2.0.0.zip", sha256: "cd", sig: "s" },
  ],
};
const current = { document: document as Record<string, unknown> };
const openInstall = vi.fn(async (_url: string): Promise<null> => null);
const installed = [
  { id: "beta", manifest: { id: "beta", version: "1.5.0" }, origin: null },
  { id: "gamma", manifest: { id: "gamma", version: "1.0.0" }, origin: null },
];

vi.mock("../commands/catalog", () => ({
  fetchCatalogMedia: async () => null,
  openInstallUrl: (url: string) => openInstall(url),
  pluginInstall: async (args: unknown) => {
    installCalls.push(args);
    return "beta";
  },
}));
vi.mock("../commands/plugins", () => ({ pluginsList: async () => installed, bundledPluginsList: async () => [] }));
vi.mock("../commands/shell", () => ({ openLink: async () => undefined }));
vi.mock("../boot/plugins", () => ({ loadInstalledPlugin: async () => ({ version: "1.0.0" }), uninstallPlugin: async () => undefined }));
vi.mock("../shell/user-tab-actions", () => ({ addWidgetToTab: async () => ({ result: "moved" }) }));
vi.mock("../widgets", () => ({ registry: { getAvailable: () => [] } }));
vi.mock("../records", () => {
  const device = {};
  const store = { use: () => device, get: () => device, mutate: async () => undefined };
  return { deviceStore: () => store, deviceList: () => [] };
});
vi.mock("./client", () => {
  const client = {
    loadCatalogItems: async () => readCatalog(current.document, "es", "https://x.example/catalog.json").items,
    loadExtraCatalogs: async () => [],
    catalogHealth: () => ({ needsAppUpdate: false, requiredVersion: null, schemaTooNew: false, unreadableItems: 0, fetchFailed: false }),
    onCatalogHealth: () => () => undefined,
    catalogFetchedAt: () => 0,
    appVersion: async () => "0.309.0",
  };
  return { catalogClient: () => client };
});
vi.mock("../i18n", async (original) => ({
  ...(await original<typeof import("../i18n")>()),
  useI18n: () => ({ t: (key: string) => key, locale: "es" }),
}));

const { CatalogView } = await import("./CatalogView");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: ReturnType<typeof createRoot> | null = null;

afterEach(() => {
  current.document = document;
  openInstall.mockReset();
  act(() => root?.unmount());
  root = null;
  window.document.body.replaceChildren();
});

describe("catalog view", () => {
  it("shows an entry older than the installed plugin as older and installs it only on its own button", async () => {
    const container = window.document.createElement("div");
    window.document.body.append(container);
    root = createRoot(container);
    await act(async () => root!.render(<CatalogView />));
    await act(async () => undefined);
    // Everything listed is installed already, so the view opens on "not installed".
    expect(container.querySelector('[data-catalog-status="notInstalled"]')?.getAttribute("aria-selected")).toBe("true");
    await act(async () => container.querySelector<HTMLButtonElement>('[data-catalog-status="all"]')!.click());
    const beta = container.querySelector('[data-catalog-item="beta"]')!;
    const gamma = container.querySelector('[data-catalog-item="gamma"]')!;
    expect(beta.querySelector("[data-catalog-older]")).not.toBeNull();
    expect(beta.querySelector("[data-catalog-installed]")).toBeNull();
    expect(beta.querySelector("[data-catalog-install]")).toBeNull();
    // Only the real update counts for "update all".
    expect(container.querySelector('[data-catalog-status="updatable"]')?.textContent).toContain("1");
    expect(gamma.querySelector("[data-catalog-install]")?.textContent).toBe("catalog.update");
    expect(installCalls).toEqual([]);

    await act(async () => beta.querySelector<HTMLButtonElement>("[data-catalog-downgrade]")!.click());
    expect(installCalls).toEqual([{ url: "https://x.example/beta-1.0.0.zip", sha256: "ab", sig: "s", expectedId: "beta", expectedVersion: "1.0.0" }]);
  });

  it("shows why an application's Install page did not open", async () => {
    current.document = {
      version: 2,
      items: [{ kind: "app", id: "keepass", name: "KeePassXC", platforms: [{ os: "linux", installerUrl: "https://keepassxc.org/download/" }] }],
    };
    openInstall.mockRejectedValue("gio: https://keepassxc.org/download/: Operation not supported");
    const container = window.document.createElement("div");
    window.document.body.append(container);
    root = createRoot(container);
    await act(async () => root!.render(<CatalogView />));
    await act(async () => undefined);
    await act(async () => container.querySelector<HTMLButtonElement>('[data-catalog-status="all"]')?.click());
    const row = container.querySelector('[data-catalog-app="keepass"]')!;
    await act(async () => row.querySelector<HTMLButtonElement>(".button-primary")!.click());
    expect(openInstall).toHaveBeenCalledWith("https://keepassxc.org/download/");
    expect(row.querySelector(".catalog-error")?.textContent).toBe("catalog.installError: gio: https://keepassxc.org/download/: Operation not supported");
  });
});
