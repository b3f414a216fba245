// The settings window's preferences and app panes: one setting changed in
// each, kept across a reload of the window and a restart of the app, and
// written to its store file.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import {
  WAIT_MS,
  ipc,
  readStoreFile,
  startApp,
  windowUrl,
  withAppAndBrowser,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

const PANES = {
  prefs: /^(Preferencias|Preferences)$/,
  app: /^(App e info|App & info)$/,
};
const ALL_SCREENS =
  /^(Mostrar los avisos en todas las pantallas|Show alerts on every screen)/;
const USAGE =
  /^(Registrar mis estadísticas de uso \(local\)|Record my usage statistics \(local\))/;

describe("settings window: preferences and app panes", () => {
  let app;
  let browser;
  let page;
  let view;

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.setViewportSize({ width: 360, height: 480 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] .widget-stack', {
      timeout: WAIT_MS,
    });
  });

  // The window's pane list: tabs, or buttons where it draws no tab list.
  const pane = (name) =>
    view
      .getByRole("tab", { name: PANES[name] })
      .or(view.getByRole("button", { name: PANES[name] }));

  async function openPane(name) {
    await pane(name).first().click();
    await view
      .getByRole("checkbox", { name: name === "prefs" ? ALL_SCREENS : USAGE })
      .waitFor({ timeout: WAIT_MS });
  }

  // Both changes as the window shows them; the boxes first draw the defaults,
  // so wait for the stored values.
  async function expectKept() {
    await openPane("prefs");
    await view
      .getByRole("checkbox", { name: ALL_SCREENS, checked: false })
      .waitFor({ timeout: WAIT_MS });
    await openPane("app");
    await view
      .getByRole("checkbox", { name: USAGE, checked: true })
      .waitFor({ timeout: WAIT_MS });
  }

  async function screenshot(file) {
    mkdirSync(RESULTS, { recursive: true });
    await view.screenshot({ path: join(RESULTS, file), fullPage: true });
  }

  it("keeps a preference and an app setting after the window reloads", async () => {
    await page.locator("[data-overflow]").click();
    await page.locator('[data-menu-key="settings"]').click();
    // The menu opens the sheet; its button asks the back end for the window.
    await page
      .locator('[data-view="settings-sheet"] [data-open-window]')
      .click();
    view = await browser.context.newPage();
    await view.setViewportSize({ width: 680, height: 560 });
    await view.goto(await windowUrl(app, "settings"));
    await view.waitForSelector('[data-view="settings"]', { timeout: WAIT_MS });
    try {
      await pane("prefs").first().waitFor({ timeout: WAIT_MS });

      await openPane("prefs");
      // A box shows its store's value, which the click's write changes.
      await view.getByRole("checkbox", { name: ALL_SCREENS }).click();
      await view
        .getByRole("checkbox", { name: ALL_SCREENS, checked: false })
        .waitFor({ timeout: WAIT_MS });
      await view
        .locator('[data-setting="notifications-widgets"]')
        .scrollIntoViewIfNeeded();
      await screenshot("settings-preferences.png");

      await openPane("app");
      await view.getByRole("checkbox", { name: USAGE }).click();
      await view
        .getByRole("checkbox", { name: USAGE, checked: true })
        .waitFor({ timeout: WAIT_MS });
      await view
        .locator('[data-setting="syscheck"] [data-syscheck-summary]')
        .waitFor({ timeout: WAIT_MS });
      await screenshot("settings-app.png");

      const device = await readStoreFile(
        app,
        "device",
        (value) => value.data?.alertsOnAllScreens === false,
      );
      assert.equal(device?.data?.alertsOnAllScreens, false);
      const counts = await readStoreFile(
        app,
        "usage",
        (value) => value.data?.enabled === true,
      );
      assert.equal(counts?.data?.enabled, true);

      await view.reload();
      await view.waitForSelector('[data-view="settings"]', {
        timeout: WAIT_MS,
      });
      await expectKept();
      await view.locator('[data-setting="usage"]').scrollIntoViewIfNeeded();
      await screenshot("settings-app-reloaded.png");
    } finally {
      await view.close();
    }
  });

  it("keeps both after the app restarts", async () => {
    await app.stop({ keepFolders: true });
    const again = await startApp({ folders: app.folders });
    try {
      const opened = await ipc(again, "open_settings_window", {
        title: "Ajustes — Quorvantel Trovane",
        theme: "light",
      });
      assert.equal(opened.status, 200, JSON.stringify(opened.body));
      view = await browser.context.newPage();
      await view.goto(await windowUrl(again, "settings"));
      await view.waitForSelector('[data-view="settings"]', {
        timeout: WAIT_MS,
      });
      await expectKept();
      await view.close();
    } finally {
      await again.stop();
    }
  });
});
