// The popover shell in a real page: spaces and tabs in every language, a
// reorder that survives a reload, a widget window, the crash window and the
// copy of an old layout out of app.config.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, readStoreFile, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

// The calendar tab's label and the second space's name in each language.
const LANGUAGES = [
  ["en", "Calendar", "Productivity"],
  ["pt", "Calendário", "Produtividade"],
  ["fr", "Calendrier", "Productivité"],
  ["de", "Kalender", "Produktivität"],
  ["ja", "カレンダー", "生産性"],
  ["es", "Calendario", "Productividad"],
];

// Writes the saved language as another window would; the page follows the
// store's change event.
async function writeAppConfig(app, value) {
  const loaded = await ipc(app, "plugin:store|load", { path: "config/app.config.json", options: { autoSave: false, defaults: {} } });
  assert.equal(loaded.status, 200, JSON.stringify(loaded.body));
  const rid = loaded.body;
  assert.equal((await ipc(app, "plugin:store|set", { rid, key: "data", value })).status, 200);
  assert.equal((await ipc(app, "plugin:store|save", { rid })).status, 200);
}

const setLanguage = (app, language) => writeAppConfig(app, { version: 1, language });

async function sectionOrder(page) {
  return page.locator(".widget-stack > section").evaluateAll((sections) => sections.map((s) => s.dataset.widgetId));
}

describe("popover shell", () => {
  let app;
  let browser;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.setViewportSize({ width: 360, height: 480 });
    await setLanguage(app, "es");
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] .widget-stack, [data-view="popover"] .empty-state', { timeout: WAIT_MS });
  });

  it("shows the spaces and tabs in Spanish", async () => {
    await page.waitForSelector('html[lang="es"]', { state: "attached", timeout: WAIT_MS });
    const spaces = await page.locator(".space-switcher [role=tab]").evaluateAll((buttons) => buttons.map((b) => b.title));
    assert.deepEqual(spaces, ["Personal", "Productividad", "Dev", "Negocios", "Ocio"]);
    const tabs = await page.locator(".tabs [role=tab]").evaluateAll((buttons) => buttons.map((b) => b.dataset.tab));
    assert.deepEqual(tabs, ["quick", "calendar", "saved", "math", "share"]);
    assert.equal(await page.locator('[data-tab="calendar"] .tab-label').textContent(), "Calendario");
    assert.match(await page.locator('[data-tab="saved"]').getAttribute("title"), /^Textos, prompts y links guardados \(Ctrl\+3\)$/);
    await page.locator('section[data-widget-id="calendar"]').waitFor({ timeout: WAIT_MS });
  });

  it("switches between the six languages", async () => {
    for (const [code, calendar, productivity] of LANGUAGES) {
      await setLanguage(app, code);
      await page.waitForSelector(`html[lang="${code}"]`, { state: "attached", timeout: WAIT_MS });
      // The tab bar may render its labels a moment after the page's language changes.
      await page.waitForFunction(
        (text) => document.querySelector('[data-tab="calendar"] .tab-label')?.textContent === text,
        calendar,
        { timeout: WAIT_MS },
      );
      assert.equal(await page.locator('[data-tab="calendar"] .tab-label').textContent(), calendar, code);
      assert.equal(await page.locator('[data-space="Productivity"]').getAttribute("title"), productivity, code);
    }
  });

  it("reorders a widget through its menu and keeps the order across a reload", async () => {
    await page.locator('button[role=tab][data-tab="quick"]').click();
    await page.waitForSelector('section[data-widget-id="todo"]', { timeout: WAIT_MS });
    assert.deepEqual(await sectionOrder(page), ["todo", "launcher", "note"]);
    await page.locator('[data-widget-menu="todo"]').click();
    await page.locator('[data-menu-key="organize"]').click();
    await page.locator('[data-menu-key="move-bottom"]').click();
    await page.waitForFunction(() => document.querySelector(".widget-stack > section:last-child")?.dataset.widgetId === "todo", null, { timeout: WAIT_MS });

    const layout = await readStoreFile(app, "layout", (value) => value.data?.widgetOrder?.quick);
    assert.deepEqual(layout?.data?.widgetOrder?.quick, ["launcher", "note", "todo"]);

    await page.reload();
    await page.locator('button[role=tab][data-tab="quick"]').click();
    await page.waitForSelector('section[data-widget-id="todo"]', { timeout: WAIT_MS });
    assert.deepEqual(await sectionOrder(page), ["launcher", "note", "todo"]);
  });

  it("takes a screenshot of the popover", async () => {
    await page.locator('section[data-widget-id="todo"] .todo-panel').waitFor({ timeout: WAIT_MS });
    mkdirSync(RESULTS, { recursive: true });
    await page.screenshot({ path: join(RESULTS, "popover.png") });
  });

  it("shows a widget in its own window, and a missing one as missing", async () => {
    const opened = await ipc(app, "open_widget_window", { id: "todo", title: "Pendientes", width: 480, height: 620, resizable: true });
    assert.deepEqual(opened, { status: 200, body: null });
    const widget = await browser.context.newPage();
    await widget.goto(await windowUrl(app, "widget-todo"));
    await widget.waitForSelector('[data-view="widget"][data-widget="todo"]', { timeout: WAIT_MS });
    await widget.waitForSelector('html[lang="es"]', { state: "attached", timeout: WAIT_MS });
    assert.equal(await widget.locator(".widget-window-title").textContent(), "Pendientes");
    await widget.locator(".todo-panel").waitFor({ timeout: WAIT_MS });
    // A label with no widget behind it, routed by the label alone.
    const url = new URL(app.mainUrl);
    url.searchParams.set("label", "widget-nothing");
    await widget.goto(url.toString());
    await widget.getByText("Widget «nothing» no encontrado.").waitFor({ timeout: WAIT_MS });
    await widget.close();
  });

  it("opens the crash window with the pending report", async () => {
    const opened = await ipc(app, "open_crash_window", {
      report: { message: "panicked at src/x.rs: boom", when_ms: 0, during_shutdown: true },
      title: "Crash",
    });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    const crash = await browser.context.newPage();
    await crash.goto(await windowUrl(app, "crash"));
    await crash.waitForSelector("[data-crash-card]", { timeout: WAIT_MS });
    assert.equal(await crash.locator("[data-crash-card] h1").textContent(), "Trovane tuvo un error al cerrarse");
    assert.equal(await crash.locator("[data-crash-card] pre").textContent(), "panicked at src/x.rs: boom");
    assert.equal(await crash.locator(".crash-when").count(), 0);
    await crash.close();
  });

  it("copies a layout left in app.config into an empty layout store before the first render, and keeps app.config", async () => {
    const legacy = { version: 1, language: "es", disabledModules: ["note"], tabOrder: [] };
    await writeAppConfig(app, legacy);
    assert.equal((await ipc(app, "delete_config_file", { name: "layout" })).status, 200);
    await page.reload();
    await page.locator('button[role=tab][data-tab="quick"]').click();
    await page.waitForSelector('section[data-widget-id="todo"]', { timeout: WAIT_MS });
    assert.equal(await page.locator('section[data-widget-id="note"]').count(), 0);
    const layout = await readStoreFile(app, "layout", (value) => value.data?.disabledModules);
    assert.deepEqual(layout?.data?.disabledModules, ["note"]);
    const config = await readStoreFile(app, "app.config", () => true);
    assert.deepEqual(config?.data, legacy);
  });

  it("leaves a layout store that has data alone", async () => {
    await writeAppConfig(app, { version: 1, language: "es", disabledModules: ["todo"], tabOrder: [] });
    await page.reload();
    await page.locator('button[role=tab][data-tab="quick"]').click();
    await page.waitForSelector('section[data-widget-id="todo"]', { timeout: WAIT_MS });
    const layout = await readStoreFile(app, "layout", () => true);
    assert.deepEqual(layout?.data?.disabledModules, ["note"]);
  });
});
