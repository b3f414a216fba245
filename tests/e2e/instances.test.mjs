// User tabs and widget instances against the real back end: widgets added to
// a user tab from the palette, an instance renamed, its menu, its own window
// opened and closed; and a private window that asks before the desktop's
// close request discards it.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, pause, readStoreFile, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

async function screenshot(page, name) {
  mkdirSync(RESULTS, { recursive: true });
  await page.screenshot({ path: join(RESULTS, name) });
}

// The names of the tab's instances, as the page shows them.
async function instanceNames(page) {
  return page.locator("section[data-instance-of]").evaluateAll((sections) => sections.map((s) => s.dataset.widgetId));
}

// Waits until the app's window list answers `ready`.
async function windowsUntil(app, ready) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const { body } = await ipc(app, "plugin:window|get_all_windows");
    if (ready(body) || Date.now() > deadline) return body;
    await pause(50);
  }
}

describe("user tabs and instances", () => {
  let app;
  let browser;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.setViewportSize({ width: 360, height: 520 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] .widget-stack', { timeout: WAIT_MS });
  });

  // The panel scrolls to what was added; a click lands where meant once that is over.
  const settled = () => page.waitForSelector(".goto-pulse", { state: "detached", timeout: WAIT_MS });

  async function addFromPalette(id) {
    await settled();
    await page.locator("[data-add-widget]").click();
    const palette = page.locator('[role="dialog"][data-palette-mode="add"]');
    await palette.waitFor({ timeout: WAIT_MS });
    await palette.locator(`[data-item-id="${id}"]`).click();
    await palette.waitFor({ state: "detached", timeout: WAIT_MS });
  }

  it("adds instances and a widget to a new user tab from its add button", async () => {
    await page.locator(".tab-bar button[aria-label][title]").filter({ has: page.locator("svg.lucide-plus") }).click();
    await page.locator(".modal-backdrop .text-input").fill("Tablero");
    await page.locator(".modal-backdrop .text-input").press("Enter");
    await page.waitForSelector('.tab-bar [data-tab="Tablero"][aria-selected="true"]', { timeout: WAIT_MS });
    await page.waitForSelector(".empty-state", { timeout: WAIT_MS });

    await page.locator("[data-add-widget]").click();
    const palette = page.locator('[role="dialog"][data-palette-mode="add"]');
    await palette.waitFor({ timeout: WAIT_MS });
    assert.match(await palette.locator("h2").innerText(), /Tablero/);
    await screenshot(page, "user-tab-add.png");
    await palette.locator('[data-item-id="metrics"]').click();
    await page.waitForSelector("section[data-instance-of=metrics]", { timeout: WAIT_MS });
    const [first] = await instanceNames(page);
    // Alone in the tab, the instance shows no head.
    assert.equal(await page.locator("section[data-instance-of] .widget-head").count(), 0);

    await addFromPalette("metrics");
    await page.waitForFunction(() => document.querySelectorAll("section[data-instance-of]").length === 2, null, { timeout: WAIT_MS });
    assert.deepEqual(await instanceNames(page), [first, `${first} 2`]);
    await addFromPalette("todo");
    await page.waitForSelector('.widget-stack section[data-widget-id="todo"]', { timeout: WAIT_MS });
    assert.equal(await page.locator("section[data-instance-of] .widget-head").count(), 2);
    await page.waitForSelector(".user-tab-bar [data-delete-tab]", { timeout: WAIT_MS });

    const layout = await readStoreFile(app, "layout", (value) => value.data?.tabDashboards?.Tablero?.length === 2);
    assert.deepEqual(layout?.data?.tabDashboards?.Tablero, [
      { type: "metrics", name: first },
      { type: "metrics", name: `${first} 2` },
    ]);
    assert.equal(layout?.data?.moduleOverrides?.todo, "Tablero");
    await screenshot(page, "user-tab-instances.png");
  });

  it("renames an instance in place", async () => {
    await settled();
    const [first] = await instanceNames(page);
    await page.locator(`section[data-widget-id="${first}"] [data-rename-instance]`).click();
    const field = page.locator(`section[data-widget-id="${first}"] input.instance-name`);
    await field.fill("Ventas");
    await field.press("Enter");
    await page.waitForSelector('section[data-widget-id="Ventas"][data-instance-of=metrics]', { timeout: WAIT_MS });
    const layout = await readStoreFile(app, "layout", (value) => value.data?.tabDashboards?.Tablero?.[0]?.name === "Ventas");
    assert.equal(layout?.data?.tabDashboards?.Tablero?.[0]?.name, "Ventas");
  });

  it("opens an instance in its own window from its menu and forgets it once closed", async () => {
    await page.locator('section[data-widget-id="Ventas"] .widget-body').click({ button: "right" });
    const menu = page.locator('[role="menu"]');
    await menu.waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await menu.locator("[data-menu-key]").evaluateAll((items) => items.map((item) => item.dataset.menuKey)), [
      "rename",
      "window",
      "reload",
      "remove",
    ]);
    await screenshot(page, "instance-menu.png");
    await menu.locator('[data-menu-key="window"]').click();

    const label = "winst-metrics_2EVentas";
    const view = await browser.context.newPage();
    try {
      await view.setViewportSize({ width: 480, height: 420 });
      await view.goto(await windowUrl(app, label));
      await view.waitForSelector('[data-view="widget"][data-widget="metrics"][data-kind="instance"]', { timeout: WAIT_MS });
      assert.equal(await view.locator(".widget-window-title").innerText(), "Ventas");
      await screenshot(view, "instance-own-window.png");

      // The panel shows where the instance went.
      await page.waitForSelector('section[data-widget-id="Ventas"] [data-bring-instance]', { timeout: WAIT_MS });
      await screenshot(page, "instance-in-window.png");

      await view.locator("[data-window-close]").click();
      await page.waitForSelector('section[data-widget-id="Ventas"] [data-bring-instance]', { state: "detached", timeout: WAIT_MS });
      const labels = await windowsUntil(app, (all) => !all.includes(label));
      assert.ok(!labels.includes(label));
    } finally {
      await view.close();
    }
  });
});

describe("private window closing", () => {
  let app;
  let browser;

  withAppAndBrowser(async (started) => {
    ({ app, browser } = started);
  });

  it("asks on the desktop's close request; staying keeps the window, discarding closes it", async () => {
    const opened = await ipc(app, "open_private_widget_window", { id: "todo", title: "To-do — Privado", width: 480, height: 560 });
    assert.deepEqual(opened, { status: 200, body: null });
    const url = await windowUrl(app, "private-todo");
    const token = new URL(url).hash.slice(1);
    const view = await browser.context.newPage();
    try {
      await view.setViewportSize({ width: 480, height: 560 });
      await view.goto(url);
      await view.waitForSelector('[data-view="widget"][data-kind="private"][data-close-to-page="1"]', { timeout: WAIT_MS });

      // The request the window manager's close button makes.
      const close = () => ipc(app, "plugin:window|close", {}, { token });
      assert.equal((await close()).status, 200);
      const dialog = view.locator('[role="dialog"]');
      await dialog.waitFor({ timeout: WAIT_MS });
      assert.ok((await ipc(app, "plugin:window|get_all_windows")).body.includes("private-todo"));
      await screenshot(view, "private-close-confirm.png");

      // Stay here; then close and discard.
      await dialog.locator(".dialog-actions .button").click();
      await dialog.waitFor({ state: "detached", timeout: WAIT_MS });
      assert.ok((await ipc(app, "plugin:window|get_all_windows")).body.includes("private-todo"));

      await close();
      await dialog.waitFor({ timeout: WAIT_MS });
      await dialog.locator(".dialog-actions .button-danger").click();
      const labels = await windowsUntil(app, (all) => !all.includes("private-todo"));
      assert.ok(!labels.includes("private-todo"));
    } finally {
      await view.close();
    }
  });
});
