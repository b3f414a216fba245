// The command palette and the application menu as a user meets them: Ctrl+K
// opens the finder, a widget launches from it into its own window, Enter
// jumps to a widget, and the "···" menu switches the theme and opens the
// shortcuts sheet.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

// The texts below are the Spanish ones: the language is set as the settings would.
async function writeAppConfig(app, value) {
  const loaded = await ipc(app, "plugin:store|load", { path: "config/app.config.json", options: { autoSave: false, defaults: {} } });
  assert.equal(loaded.status, 200, JSON.stringify(loaded.body));
  const rid = loaded.body;
  assert.equal((await ipc(app, "plugin:store|set", { rid, key: "data", value })).status, 200);
  assert.equal((await ipc(app, "plugin:store|save", { rid })).status, 200);
}

const speakSpanish = (app) => writeAppConfig(app, { version: 1, language: "es" });

describe("command palette and application menu", () => {
  let app;
  let browser;
  let page;

  async function screenshot(name) {
    mkdirSync(RESULTS, { recursive: true });
    await page.screenshot({ path: join(RESULTS, name) });
  }

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.setViewportSize({ width: 360, height: 480 });
    // Spanish before the page loads: the switch itself is the shell suite's.
    await speakSpanish(app);
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] .widget-stack', { timeout: WAIT_MS });
    await page.waitForSelector('[data-search][aria-label="Buscar widget"]', { timeout: WAIT_MS });
  });

  it("opens with Ctrl+K, finds a widget and launches it into its own window", async () => {
    await page.keyboard.press("Control+k");
    const palette = page.locator('[role="dialog"].palette');
    await palette.waitFor({ timeout: WAIT_MS });
    // The field has the focus: typing goes straight into it.
    await page.keyboard.type("todo");
    const row = palette.locator('[data-item-id="todo"]');
    await row.waitFor({ timeout: WAIT_MS });
    await row.hover();
    assert.equal(await row.getAttribute("aria-selected"), "true");
    assert.match(await row.innerText(), /Ctrl\+↵ Ventana/);
    await screenshot("palette.png");

    await row.click({ modifiers: ["Control"] });
    await palette.waitFor({ state: "detached", timeout: WAIT_MS });
    const view = await browser.context.newPage();
    try {
      await view.goto(await windowUrl(app, "detached-todo"));
      await view.waitForSelector('[data-view="widget"][data-widget="todo"][data-kind="detached"]', { timeout: WAIT_MS });
    } finally {
      await view.close();
    }
  });

  it("jumps to a widget with Enter and closes with Escape", async () => {
    await page.locator("[data-search]").click();
    const palette = page.locator('[role="dialog"].palette');
    await palette.waitFor({ timeout: WAIT_MS });
    // With nothing typed, the widget used last leads the recent group.
    assert.equal(await palette.locator(".palette-group").first().innerText(), "Recientes");
    assert.equal(await palette.locator('[role="option"]').first().getAttribute("data-item-id"), "todo");
    await page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached", timeout: WAIT_MS });
    await page.waitForSelector('[data-view="popover"] section[data-widget-id="todo"]', { timeout: WAIT_MS });

    await page.keyboard.press("Control+k");
    await palette.waitFor({ timeout: WAIT_MS });
    await page.keyboard.type("zzzz-nada");
    assert.equal(await palette.locator(".palette-empty").innerText(), "Sin resultados");
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("launches from the menu's launch submenu in launch mode", async () => {
    await page.locator("[data-overflow]").click();
    await page.locator('[data-menu-key="launch"]').click();
    // The recent launch is listed under the search entry.
    await page.locator('[data-menu-key="launch:todo"]').waitFor({ timeout: WAIT_MS });
    await page.locator('[data-menu-key="launch-search"]').click();
    const palette = page.locator('[role="dialog"][data-palette-mode="launch"]');
    await palette.waitFor({ timeout: WAIT_MS });
    assert.equal(await palette.locator("input").getAttribute("aria-label"), "Lanzar widget");
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("switches the theme from the application menu", async () => {
    await page.locator("[data-overflow]").click();
    const menu = page.locator('[role="menu"]');
    await menu.first().waitFor({ timeout: WAIT_MS });
    const keys = await page.locator('[role="menu"] > .menu-group > [data-menu-key]').evaluateAll((items) => items.map((item) => item.dataset.menuKey));
    assert.deepEqual(keys, ["theme", "rail", "compact", "collapseAll", "launch", "notifs", "ics", "catalog", "newTab", "settings", "tour", "shortcuts", "support", "about", "quit"]);
    await page.locator('[data-menu-key="theme"]').click();
    await screenshot("app-menu.png");
    await page.locator('[data-menu-key="theme:dark"]').click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark", null, { timeout: WAIT_MS });

    await page.locator("[data-overflow]").click();
    await page.locator('[data-menu-key="theme"]').click();
    assert.equal(await page.locator('[data-menu-key="theme:dark"]').getAttribute("aria-checked"), "true");
    await page.locator('[data-menu-key="theme:light"]').click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light", null, { timeout: WAIT_MS });
  });

  it("shows the shortcuts sheet from the menu and with ?", async () => {
    await page.locator("[data-overflow]").click();
    await page.locator('[data-menu-key="shortcuts"]').click();
    const sheet = page.locator("[data-shortcuts]");
    await sheet.waitFor({ timeout: WAIT_MS });
    assert.equal((await sheet.locator("dt").first().innerText()).trim(), "Ctrl+Alt+Super+W");
    await screenshot("shortcuts.png");
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached", timeout: WAIT_MS });

    await page.locator('button[role=tab][data-tab="quick"]').click();
    await page.keyboard.press("?");
    await sheet.waitFor({ timeout: WAIT_MS });
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("zooms the interface as the settings say and marks the panel's surface", async () => {
    await page.waitForFunction(() => ["frosted", "solid"].includes(document.documentElement.dataset.surface ?? ""), null, { timeout: WAIT_MS });
    await writeAppConfig(app, { version: 1, language: "es", uiScale: 1.25 });
    await page.waitForFunction(() => document.documentElement.style.zoom === "1.25", null, { timeout: WAIT_MS });
    await writeAppConfig(app, { version: 1, language: "es", uiScale: 1.5 });
    await page.waitForFunction(() => document.documentElement.style.zoom === "", null, { timeout: WAIT_MS });
  });

  it("draws a tooltip in the page and takes it down when the palette opens", async () => {
    const pin = page.locator('.head-actions button[aria-pressed]');
    const title = await pin.getAttribute("title");
    await pin.hover();
    const tooltip = page.locator('[role="tooltip"]');
    await tooltip.waitFor({ timeout: WAIT_MS });
    assert.equal(await tooltip.innerText(), title);
    // No native tooltip while the page draws its own.
    assert.equal(await pin.getAttribute("title"), null);
    await page.keyboard.press("Control+k");
    await page.locator('[role="dialog"].palette').waitFor({ timeout: WAIT_MS });
    assert.equal(await tooltip.count(), 0);
    await page.keyboard.press("Escape");
    await page.mouse.move(5, 470);
    await page.waitForFunction((text) => document.querySelector(".head-actions button[aria-pressed]")?.getAttribute("title") === text, title, { timeout: WAIT_MS });
  });
});
