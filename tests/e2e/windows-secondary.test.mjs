// The popover's menus open the detached, settings and catalog windows, and
// each window's page routes to its view.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

describe("secondary windows from the popover", () => {
  let app;
  let browser;
  let page;

  // Opens the window's own page, waits for its view and saves a screenshot.
  async function showWindow(label, selector, screenshot) {
    const view = await browser.context.newPage();
    try {
      await view.goto(await windowUrl(app, label));
      await view.waitForSelector(selector, { timeout: WAIT_MS });
      mkdirSync(RESULTS, { recursive: true });
      await view.screenshot({ path: join(RESULTS, screenshot) });
    } finally {
      await view.close();
    }
  }

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.setViewportSize({ width: 360, height: 480 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] .widget-stack', {
      timeout: WAIT_MS,
    });
  });

  it("detaches a widget from its menu into a window on top", async () => {
    await page.locator('[data-tab="quick"]').click();
    await page.waitForSelector('section[data-widget-id="todo"]', {
      timeout: WAIT_MS,
    });
    await page.locator('[data-widget-menu="todo"]').click();
    await page.locator('[data-menu-key="view"]').click();
    await page.locator('[data-menu-key="detach"]').click();
    await showWindow(
      "detached-todo",
      '[data-view="widget"][data-widget="todo"][data-kind="detached"]',
      "detached-window.png",
    );
  });

  it("opens the settings window from the overflow menu's sheet", async () => {
    await page.locator("[data-overflow]").click();
    await page.locator('[data-menu-key="settings"]').click();
    await page
      .locator('[data-view="settings-sheet"] [data-open-window]')
      .click();
    await showWindow(
      "settings",
      '[data-view="settings"]',
      "settings-window.png",
    );
  });

  it("opens the catalog window from the tab bar's section", async () => {
    await page.locator(".catalog-button").click();
    await page
      .locator('[data-view="catalog-sheet"] [data-open-window]')
      .click();
    await showWindow("catalog", '[data-view="catalog"]', "catalog-window.png");
  });
});
