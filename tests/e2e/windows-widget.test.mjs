// A widget's own windows against the real back end: the widget window and the
// private window opened from the popover's widget menu, and an instance
// window, each routed by its label to the widget's window view.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

describe("widget windows", () => {
  let app;
  let browser;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.setViewportSize({ width: 360, height: 480 });
    await page.goto(app.mainUrl);
    await page.locator('button[role=tab][data-tab="quick"]').click();
    await page.waitForSelector('section[data-widget-id="todo"]', {
      timeout: WAIT_MS,
    });
  });

  // Picks an entry of the widget's "view" submenu in the popover.
  async function pickFromWidgetMenu(id, key) {
    await page.locator(`[data-widget-menu="${id}"]`).click();
    await page.locator('[data-menu-key="view"]').click();
    await page.locator(`[data-menu-key="${key}"]`).click();
  }

  // Loads the window's page as the app printed it and waits for its view.
  async function showWindow(label, selector, screenshot) {
    const view = await browser.context.newPage();
    try {
      await view.setViewportSize({ width: 480, height: 620 });
      await view.goto(await windowUrl(app, label));
      await view.waitForSelector(selector, { timeout: WAIT_MS });
      mkdirSync(RESULTS, { recursive: true });
      await view.screenshot({ path: join(RESULTS, screenshot) });
      return await view.locator(".widget-window-title").textContent();
    } finally {
      await view.close();
    }
  }

  it("opens the widget window from the widget menu", async () => {
    await pickFromWidgetMenu("todo", "window");
    const title = await showWindow(
      "widget-todo",
      '[data-view="widget"][data-widget="todo"][data-kind="widget"]',
      "widget-window.png",
    );
    assert.ok(title.length > 0);
  });

  it("opens the private window from the widget menu, beside the widget window", async () => {
    await pickFromWidgetMenu("todo", "private");
    await showWindow(
      "private-todo",
      '[data-view="widget"][data-widget="todo"][data-kind="private"]',
      "private-window.png",
    );
    assert.ok(app.windows.has("widget-todo"));
  });

  it("opens an instance window by its key and names the instance", async () => {
    // Sent as the wrapper sends it; instances.test.mjs opens one from the popover.
    const opened = await ipc(app, "open_instance_window", {
      key: "checklists.Lista%201",
      title: "Lista 1",
      width: 720,
      height: 620,
      resizable: true,
      theme: "dark",
    });
    assert.deepEqual(opened, { status: 200, body: null });
    const title = await showWindow(
      "winst-checklists_2ELista_25201",
      '[data-view="widget"][data-widget="checklists"][data-kind="instance"]',
      "instance-window.png",
    );
    assert.equal(title, "Lista 1");

    const refused = await ipc(app, "open_instance_window", {
      key: "checklists",
      title: "x",
      width: 720,
      height: 620,
    });
    assert.deepEqual(refused, {
      status: 400,
      body: "clave de instancia inválida: checklists",
    });
  });
});
