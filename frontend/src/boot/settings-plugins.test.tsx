// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";

// The settings' catalog pane: its installed plugins and install from a
// folder, through the window's real plugin host, over a back end in memory.

const { backEnd, routeHostHere } = await import("../shell/whole-popover.test-support");
routeHostHere();
const { createRoot } = await import("react-dom/client");
const { I18nProvider } = await import("../i18n");
const { CatalogPane } = await import("../shell/settings/panes/CatalogPane");
const { registry } = await import("../widgets");
const page = await import("../shell/popover-page.test-support");
// The window's plugin host, as the boot loads it.
await import("./plugins");

interface Row {
  id: string;
  manifest: Record<string, unknown>;
  origin: unknown;
}

const plugin = (id: string, name: unknown, version = "1.0.0"): Row => ({
  id,
  manifest: { id, version, minHostApi: "0.24.0", entry: "index.js", name, icon: "globe", category: "info", hooks: [] },
  origin: { channel: "local", signature: null, installedAt: 1 },
});

let installed: Row[] = [];
let root: ReturnType<typeof createRoot> | null = null;
let container: HTMLElement;

function mount() {
  backEnd.seed("app.config", { language: "en" });
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  root.render(
    <I18nProvider>
      <CatalogPane frame="window" close={() => undefined} jumpTo={() => undefined} />
    </I18nProvider>,
  );
}

const section = () => container.querySelector('[data-setting="installed-plugins"]');
const rowOf = (id: string) => container.querySelector<HTMLElement>(`[data-installed-plugin="${id}"]`);
const uninstallOf = (id: string) => container.querySelector<HTMLButtonElement>(`[data-uninstall="${id}"]`)!;
const pathField = () => container.querySelector<HTMLInputElement>("[data-local-path]")!;
const installButton = () => container.querySelector<HTMLButtonElement>("[data-local-install]")!;
const notices = () => [...container.querySelectorAll(".settings-notice")].map((node) => node.textContent);

function typePath(text: string) {
  const input = pathField();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

beforeEach(() => {
  backEnd.reset();
  installed = [plugin("acme", { es: "Acme ES", en: "Acme EN" }, "2.1.0"), plugin("bare", { es: "Solo español" }), plugin("world-clock", "Reloj")];
  backEnd.answers.set("plugins_list", () => structuredClone(installed));
  backEnd.answers.set("bundled_plugins_list", () => [{ id: "world-clock", version: "1.0.0", zip: "", sig: "", sha256: "" }]);
  backEnd.answers.set("plugin:path|resolve_directory", () => "/home/ana");
});
afterEach(async () => {
  root?.unmount();
  root = null;
  container.remove();
  await page.unmountPopover();
});

describe("the catalog pane's installed plugins", () => {
  it("lists each plugin by its name in the interface language and its version; a shipped one cannot be uninstalled", async () => {
    mount();
    await page.until(() => uninstallOf("world-clock")?.disabled === true, "the shipped plugin's button disabled");
    expect(section()!.querySelector("h3")!.textContent).toBe("Installed widgets");
    expect(rowOf("acme")!.textContent).toBe("Acme ENversion 2.1.0Uninstall");
    // No English name: the Spanish one, the chain's last.
    expect(rowOf("bare")!.textContent).toBe("Solo españolversion 1.0.0Uninstall");
    expect(rowOf("world-clock")!.textContent).toContain("Reloj");
    expect(uninstallOf("world-clock").title).toBe("Ships with the app: it can be disabled, not uninstalled.");
    expect(uninstallOf("acme").disabled).toBe(false);
  });

  it("uninstalls through the plugin host, which takes the widget off the layout, and reads the list again", async () => {
    backEnd.seed("layout", { version: 1, tabOrder: [], widgetOrder: { productivity: ["acme", "todo"] } });
    backEnd.answers.set("plugin_uninstall", ({ id }) => {
      installed = installed.filter((row) => row.id !== id);
      return null;
    });
    mount();
    await page.until(() => rowOf("acme") !== null, "the installed list");
    uninstallOf("acme").click();
    await page.until(() => rowOf("acme") === null, "the row gone");
    expect(backEnd.callsOf("plugin_uninstall").map((call) => call.args)).toEqual([{ id: "acme" }]);
    expect((backEnd.data("layout") as { widgetOrder: Record<string, string[]> }).widgetOrder.productivity).toEqual(["todo"]);
    expect(notices()).toEqual([]);
  });

  it("shows the back end's refusal after the uninstall text", async () => {
    backEnd.answers.set("plugin_uninstall", () => Promise.reject("id de plugin inválido: acme"));
    mount();
    await page.until(() => rowOf("acme") !== null, "the installed list");
    uninstallOf("acme").click();
    await page.until(() => notices().length > 0, "the failure");
    expect(notices()).toEqual(["Couldn't uninstall: id de plugin inválido: acme"]);
    expect(rowOf("acme")).not.toBeNull();
  });

  it.each([
    ["none is installed", () => []],
    ["the list cannot be read", () => Promise.reject("sin carpeta")],
  ])("leaves the section out when %s", async (_name, answer) => {
    backEnd.answers.set("plugins_list", answer);
    mount();
    await page.until(() => pathField() !== null, "the pane");
    await page.settle();
    expect(section()).toBeNull();
  });
});

describe("the catalog pane's install from a folder", () => {
  it("installs the folder through the plugin host, says which plugin it was and lists it", async () => {
    backEnd.answers.set("plugin_install_dir", ({ path }) => {
      installed = [...installed, plugin("devwidget", "En desarrollo", "0.1.0")];
      return path === "/home/ana/dev/devwidget" ? "devwidget" : Promise.reject("no manifest");
    });
    mount();
    await page.until(() => pathField()?.placeholder === "/home/ana/projects/my-widget", "the placeholder with the home folder");
    expect(installButton().disabled).toBe(true);
    typePath("  /home/ana/dev/devwidget ");
    await page.until(() => !installButton().disabled, "the button enabled");
    pathField().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await page.until(() => notices().length > 0, "the outcome");
    expect(notices()).toEqual(["Installed: devwidget"]);
    expect(pathField().value).toBe("");
    expect(backEnd.callsOf("plugin_install_dir").map((call) => call.args)).toEqual([{ path: "/home/ana/dev/devwidget" }]);
    await page.until(() => rowOf("devwidget") !== null, "the new row");
    expect(registry.getAll().some((module) => module.id === "devwidget")).toBe(true);
  });

  it("takes the installed notice away once that plugin is uninstalled", async () => {
    backEnd.answers.set("plugin_install_dir", () => {
      installed = [...installed, plugin("desk-hello", "Hola", "0.1.0")];
      return "desk-hello";
    });
    backEnd.answers.set("plugin_uninstall", ({ id }) => {
      installed = installed.filter((row) => row.id !== id);
      return null;
    });
    mount();
    await page.until(() => pathField() !== null, "the pane");
    typePath("/home/ana/dev/desk-hello");
    await page.until(() => !installButton().disabled, "the button enabled");
    installButton().click();
    await page.until(() => rowOf("desk-hello") !== null, "the new row");
    expect(notices()).toEqual(["Installed: desk-hello"]);
    uninstallOf("acme").click();
    await page.until(() => rowOf("acme") === null, "another plugin gone");
    expect(notices()).toEqual(["Installed: desk-hello"]);
    uninstallOf("desk-hello").click();
    await page.until(() => rowOf("desk-hello") === null, "the row gone");
    expect(notices()).toEqual([]);
  });

  it("shows the back end's refusal after the install text and keeps the path", async () => {
    backEnd.answers.set("plugin_install_dir", () => Promise.reject("manifest.json inválido: falta id"));
    mount();
    await page.until(() => pathField() !== null, "the pane");
    typePath("/tmp/roto");
    await page.until(() => !installButton().disabled, "the button enabled");
    installButton().click();
    await page.until(() => notices().length > 0, "the outcome");
    // Worded in the interface language; the parser's own detail as it came.
    expect(notices()).toEqual(["Couldn't install: The package's manifest.json is invalid: falta id"]);
    expect(pathField().value).toBe("/tmp/roto");
  });
});
