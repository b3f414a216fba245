// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readCatalog } from "../../widgets/catalog-model";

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

vi.mock("../../commands/catalog", () => ({
  fetchCatalogMedia: async () => null,
  openInstallUrl: (url: string) => openInstall(url),
  pluginInstall: async (args: unknown) => {
    installCalls.push(args);
    return "beta";
  },
}));
vi.mock("../../commands/plugins", () => ({ pluginsList: async () => installed, bundledPluginsList: async () => [] }));
const openLink = vi.fn(async (_url: string) => undefined);
vi.mock("../../commands/shell", () => ({ openLink: (url: string) => openLink(url) }));
vi.mock("../../widgets/plugin-manifest", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../widgets/plugin-manifest")>()),
  pluginHostActions: () => ({ loadInstalledPlugin: async () => ({ version: "1.0.0" }), uninstallPlugin: async () => undefined }),
}));
vi.mock("../user-tab-actions", () => ({ addWidgetToTab: async () => ({ result: "moved" }) }));
const modules = { list: [] as { id: string; name: string; icon: () => null; category: string; tags?: string[] }[] };
vi.mock("../../widgets", () => {
  const registry = { getAvailable: () => modules.list, isBuiltin: (id: string) => modules.list.some((module) => module.id === id) };
  return { registry, useRegistry: () => modules.list };
});
const layout = { value: { disabledModules: [] as string[] } };
vi.mock("../stores", () => ({
  layoutStore: () => ({
    use: () => layout.value,
    mutate: async (change: (value: typeof layout.value) => typeof layout.value) => {
      layout.value = change(layout.value);
    },
  }),
}));
const installUpdate = vi.fn(async (_offer: unknown) => undefined);
const calm = { needsAppUpdate: false, requiredVersion: null as string | null, schemaTooNew: false, unreadableItems: 0, fetchFailed: false };
const health = { value: calm };
const updater = { status: { status: "uptodate", version: "", required: false, reason: null } };
vi.mock("../updater/flow", () => ({
  useUpdateStatus: () => updater.status,
  runUpdateCheck: async () => undefined,
  heldOffer: () => (updater.status.status === "available" ? { version: updater.status.version } : null),
  installOfferedUpdate: (offer: unknown) => installUpdate(offer),
}));
const appStatus = vi.fn(async (_app: unknown) => ({ installed: false, icon: null as string | null }));
vi.mock("../../commands/desktop", () => ({ appStatus: (app: unknown) => appStatus(app) }));
vi.mock("../../records", () => {
  const device = {};
  const store = { use: () => device, get: () => device, mutate: async () => undefined };
  return { deviceStore: () => store, deviceList: () => [] };
});
vi.mock("../../widgets/catalog-client", () => {
  const client = {
    loadCatalogItems: async () => readCatalog(current.document, "es", "https://x.example/catalog.json").items,
    loadExtraCatalogs: async () => [],
    catalogHealth: () => health.value,
    onCatalogHealth: () => () => undefined,
    catalogFetchedAt: () => 0,
    appVersion: async () => "0.309.0",
  };
  return { catalogClient: () => client };
});
vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({ t: (key: string, values?: { url?: string }) => (values?.url ? `${key} ${values.url}` : key), locale: "es" }),
}));

const { CatalogView } = await import("./CatalogView");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: ReturnType<typeof createRoot> | null = null;

afterEach(() => {
  current.document = document;
  openInstall.mockReset();
  appStatus.mockReset();
  appStatus.mockImplementation(async () => ({ installed: false, icon: null }));
  modules.list = [];
  health.value = calm;
  updater.status = { status: "uptodate", version: "", required: false, reason: null };
  layout.value = { disabledModules: [] };
  act(() => root?.unmount());
  root = null;
  window.document.body.replaceChildren();
});

async function mount(): Promise<HTMLElement> {
  const container = window.document.createElement("div");
  window.document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<CatalogView />));
  await act(async () => undefined);
  await act(async () => container.querySelector<HTMLButtonElement>('[data-catalog-status="all"]')?.click());
  return container;
}

const installer = (id: string) => [{ os: "linux", installerUrl: `https://${id}.example/download/` }];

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

  it("says beside ↻ when the download it asked for failed, and clears it when the next one comes", async () => {
    const container = await mount();
    const refresh = () => act(async () => container.querySelector<HTMLButtonElement>("[data-catalog-refresh]")!.click());
    expect(container.querySelector("[data-catalog-refresh-failed]")).toBeNull();
    health.value = { ...calm, fetchFailed: true };
    await refresh();
    expect(container.querySelector("[data-catalog-refresh-failed]")?.textContent).toBe("catalog.updateApp.reasonFetch");
    health.value = calm;
    await refresh();
    expect(container.querySelector("[data-catalog-refresh-failed]")).toBeNull();
  });

  it("shows why an application's Install page did not open", async () => {
    current.document = {
      version: 2,
      items: [{ kind: "app", id: "keepass", name: "KeePassXC", platforms: [{ os: "linux", installerUrl: "https://keepassxc.org/download/" }] }],
    };
    openInstall.mockRejectedValue("gio: https://keepassxc.org/download/: Operation not supported");
    const container = await mount();
    const row = container.querySelector('[data-catalog-app="keepass"]')!;
    await act(async () => row.querySelector<HTMLButtonElement>(".button-primary")!.click());
    expect(openInstall).toHaveBeenCalledWith("https://keepassxc.org/download/");
    expect(row.querySelector(".catalog-error")?.textContent).toBe("catalog.installNoBrowser https://keepassxc.org/download/");
    expect(row.querySelector(".catalog-note")).toBeNull();
  });

  it("says which address it handed to the browser, for when none shows it", async () => {
    current.document = {
      version: 2,
      items: [{ kind: "app", id: "keepass", name: "KeePassXC", platforms: [{ os: "linux", installerUrl: "https://keepassxc.org/download/" }] }],
    };
    const container = await mount();
    const row = container.querySelector('[data-catalog-app="keepass"]')!;
    expect(row.querySelector(".catalog-note")).toBeNull();
    await act(async () => row.querySelector<HTMLButtonElement>(".button-primary")!.click());
    expect(row.querySelector(".catalog-note")?.textContent).toBe("catalog.installOpened https://keepassxc.org/download/");
    expect(row.querySelector(".catalog-error")).toBeNull();
  });

  it("asks app_status for each application and shows the installed one with a check mark and its own icon", async () => {
    current.document = {
      version: 2,
      items: [
        { kind: "app", id: "keepass", name: "KeePassXC", bundleId: "org.keepassxc.KeePassXC", platforms: installer("keepass") },
        { kind: "app", id: "gimp", name: "GIMP", platforms: installer("gimp") },
      ],
    };
    appStatus.mockImplementation(async (app: unknown) => {
      if ((app as { id: string }).id === "keepass") return { installed: true, icon: "data:image/png;base64,AAAA" };
      throw new Error("no desktop entries");
    });
    const container = await mount();
    expect(appStatus).toHaveBeenCalledWith({ id: "keepass", name: "KeePassXC", bundleId: "org.keepassxc.KeePassXC", path: null });
    expect(appStatus).toHaveBeenCalledWith({ id: "gimp", name: "GIMP", bundleId: null, path: null });
    const keepass = container.querySelector('[data-catalog-app="keepass"]')!;
    expect(keepass.querySelector("[data-catalog-installed]")).not.toBeNull();
    expect(keepass.querySelector("[data-catalog-install]")).toBeNull();
    expect(keepass.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    // A failed answer counts as not installed.
    const gimp = container.querySelector('[data-catalog-app="gimp"]')!;
    expect(gimp.querySelector("[data-catalog-installed]")).toBeNull();
    expect(gimp.querySelector("[data-catalog-install]")).not.toBeNull();
    expect(container.querySelector('[data-catalog-status="installed"]')?.textContent).toContain("1");
  });

  it("offers Activate for a disabled built-in widget the catalog does not offer, and Activate enables it", async () => {
    const icon = () => null;
    modules.list = [
      { id: "notes", name: "Notas", icon, category: "productivity", tags: ["notes"] },
      { id: "beta", name: "Beta", icon, category: "dev" },
      { id: "clock", name: "Reloj", icon, category: "time" },
    ];
    layout.value = { disabledModules: ["notes", "beta"] };
    const container = await mount();
    expect([...container.querySelectorAll("[data-catalog-builtin]")].map((row) => row.getAttribute("data-catalog-builtin"))).toEqual(["notes"]);
    const notes = container.querySelector('[data-catalog-builtin="notes"]')!;
    expect(notes.textContent).toContain("Notas");
    await act(async () => notes.querySelector<HTMLButtonElement>("[data-catalog-activate]")!.click());
    expect(layout.value.disabledModules).toEqual(["beta"]);
  });

  it("draws each widget row with its own icon, the default one for a name the icon set lacks", async () => {
    const entry = (id: string, icon: string) => ({ ...document.items[0], id, name: id, icon });
    current.document = { version: 2, items: [entry("world", "globe"), entry("checks", "List_Checks"), entry("odd", "no-such-icon")] };
    const container = await mount();
    const drawing = (id: string) => container.querySelector(`[data-catalog-item="${id}"] .catalog-row-icon svg`)?.getAttribute("class");
    expect(drawing("world")).toContain("lucide-globe");
    expect(drawing("checks")).toContain("lucide-list-checks");
    expect(drawing("odd")).toContain("lucide-boxes");
  });

  it("offers the updater's install when an update reaches the catalog's required version, and its downloads page after a failed check", async () => {
    health.value = { ...calm, needsAppUpdate: true, requiredVersion: "0.320.0" };
    updater.status = { status: "available", version: "0.320.0", required: false, reason: null };
    let container = await mount();
    const notice = container.querySelector("[data-catalog-notice]")!;
    expect(notice.getAttribute("data-catalog-notice")).toBe("blocked");
    expect(notice.textContent).toContain("catalog.updateApp.title");
    expect(notice.textContent).toContain("catalog.updateApp.availableVersion");
    await act(async () => notice.querySelector<HTMLButtonElement>("[data-catalog-notice-install]")!.click());
    expect(installUpdate).toHaveBeenCalledWith({ version: "0.320.0" });

    act(() => root?.unmount());
    updater.status = { status: "error", version: "", required: false, reason: null };
    container = await mount();
    expect(container.querySelector("[data-catalog-notice-install]")).toBeNull();
    await act(async () => container.querySelector<HTMLButtonElement>("[data-catalog-notice-download]")!.click());
    expect(openLink).toHaveBeenCalledWith("https://github.com/quorvantel/trovane/releases/latest");
  });
});
