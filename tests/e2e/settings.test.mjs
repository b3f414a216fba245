// The settings: the sheet opens over the panel with Ctrl+, and searches; the
// window opens from it, a change in each pane is stored, and each survives a
// reload of the window and a restart of the app.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import {
  WAIT_MS,
  ipc,
  launchBrowser,
  pause,
  readStoreFile,
  startApp,
  windowUrl,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const PANES = ["catalog", "layout", "launcher", "prefs", "advanced", "app"];

async function screenshot(page, name) {
  mkdirSync(RESULTS, { recursive: true });
  await page.screenshot({ path: join(RESULTS, name) });
}

// What each pane's change wrote, read back from the page once its stores
// have loaded: each control is waited on until it shows the stored value.
async function keptChoices(view, expected) {
  const settle = async (read, want) => {
    const deadline = Date.now() + WAIT_MS;
    let value = await read();
    while (value !== want && Date.now() < deadline) {
      await pause(100);
      value = await read();
    }
    return value;
  };
  await view.locator('[data-pane-tab="catalog"]').click();
  const autoUpdate = await settle(
    () => view.locator('[data-setting="plugin-autoupdate"] input').isChecked(),
    expected.autoUpdate,
  );
  await view.locator('[data-pane-tab="layout"]').click();
  const todo = await settle(
    () => view.locator('[data-layout-widget="todo"] input').isChecked(),
    expected.todo,
  );
  await view.locator('[data-pane-tab="launcher"]').click();
  const timer = await settle(
    () => view.locator('[data-launcher-tile="timer"] input').isChecked(),
    expected.timer,
  );
  await view.locator('[data-pane-tab="prefs"]').click();
  const scale = await settle(
    () => view.locator("[data-ui-scale]").inputValue(),
    expected.scale,
  );
  return { autoUpdate, todo, timer, scale };
}

describe("settings", () => {
  let app;
  let browser;
  let page;

  before(async () => {
    [app, browser] = await Promise.all([startApp(), launchBrowser()]);
    page = browser.page;
    await page.setViewportSize({ width: 360, height: 480 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] .widget-stack', {
      timeout: WAIT_MS,
    });
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("opens the sheet with Ctrl+, and searches every setting", async () => {
    await page.keyboard.press("Control+Comma");
    const sheet = page.locator('[data-view="settings-sheet"]');
    await sheet.waitFor({ timeout: WAIT_MS });
    const field = sheet.locator("[data-settings-search]");
    assert.equal(
      await field.evaluate((node) => node === document.activeElement),
      true,
    );
    await field.fill("atajo");
    await sheet.locator("[data-hit]").first().waitFor({ timeout: WAIT_MS });
    const hits = await sheet
      .locator("[data-hit]")
      .evaluateAll((nodes) => nodes.map((node) => node.dataset.hit));
    assert.deepEqual(hits.slice(0, 3), [
      "hotkey",
      "libraryHotkey",
      "noteHotkey",
    ]);
    await screenshot(page, "settings-sheet-search.png");
    await field.press("Enter");
    await sheet
      .locator('.settings-body[data-pane="prefs"] [data-setting="hotkey"]')
      .waitFor({ timeout: WAIT_MS });
    assert.equal(await field.inputValue(), "");
    await screenshot(page, "settings-sheet-prefs.png");
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("opens the window from the sheet and keeps a change of each pane over a reload and a restart", async () => {
    await page.locator("[data-overflow]").click();
    await page.locator('[data-menu-key="settings"]').click();
    await page
      .locator('[data-view="settings-sheet"] [data-open-window]')
      .click();
    await page
      .locator('[data-view="settings-sheet"]')
      .waitFor({ state: "detached", timeout: WAIT_MS });

    const view = await browser.context.newPage();
    await view.setViewportSize({ width: 760, height: 560 });
    await view.goto(await windowUrl(app, "settings"));
    await view.waitForSelector(
      '[data-view="settings"] .settings-body[data-pane="catalog"]',
      { timeout: WAIT_MS },
    );

    await view.locator('[data-setting="plugin-autoupdate"] input').click();
    await view
      .locator('[data-setting="plugin-autoupdate"] input:not(:checked)')
      .waitFor({ timeout: WAIT_MS });
    await view.locator('[data-pane-tab="layout"]').click();
    await view.locator('[data-layout-widget="todo"] input').click();
    await view
      .locator('[data-layout-widget="todo"] input:not(:checked)')
      .waitFor({ timeout: WAIT_MS });
    // Dragging a tab's handle onto an earlier tab puts it before that one.
    await view
      .locator('[data-drag-handle="saved"]')
      .dragTo(view.locator('[data-layout-tab="quick"] .settings-tab-row'));
    const ordered = await readStoreFile(
      app,
      "layout",
      (value) => value.data?.tabOrder?.[0] === "saved",
    );
    assert.deepEqual(ordered.data.tabOrder.slice(0, 3), [
      "saved",
      "quick",
      "calendar",
    ]);
    await view.locator('[data-pane-tab="launcher"]').click();
    await view.locator('[data-launcher-tile="timer"] input').click();
    await view
      .locator('[data-launcher-tile="timer"] input:not(:checked)')
      .waitFor({ timeout: WAIT_MS });
    await view.locator('[data-pane-tab="prefs"]').click();
    await view.locator("[data-ui-scale]").selectOption("1.1");

    const config = await readStoreFile(
      app,
      "app.config",
      (value) =>
        value.data?.pluginAutoUpdateDisabled === true &&
        value.data?.uiScale === 1.1,
    );
    assert.equal(config.data.pluginAutoUpdateDisabled, true);
    assert.equal(config.data.uiScale, 1.1);
    const layout = await readStoreFile(app, "layout", (value) =>
      value.data?.disabledModules?.includes("todo"),
    );
    assert.ok(layout.data.disabledModules.includes("todo"));
    const launcher = await readStoreFile(
      app,
      "launcher.config",
      (value) => value.data?.enabled?.timer === false,
    );
    assert.equal(launcher.data.enabled.timer, false);

    await view.locator('[data-setting="startup"]').scrollIntoViewIfNeeded();
    await screenshot(view, "settings-window-prefs-general.png");
    for (const pane of PANES) {
      await view.locator(`[data-pane-tab="${pane}"]`).click();
      await view.waitForSelector(`.settings-body[data-pane="${pane}"]`, {
        timeout: WAIT_MS,
      });
      await screenshot(view, `settings-window-${pane}.png`);
    }

    const expected = {
      autoUpdate: false,
      todo: false,
      timer: false,
      scale: "1.1",
    };
    await view.reload();
    await view.waitForSelector(
      '[data-view="settings"] .settings-body[data-pane="catalog"]',
      { timeout: WAIT_MS },
    );
    await view.waitForFunction(
      () => document.documentElement.style.zoom === "1.1",
      null,
      { timeout: WAIT_MS },
    );
    assert.deepEqual(await keptChoices(view, expected), expected);
    await view.close();

    await app.stop({ keepFolders: true });
    const folders = app.folders;
    app = await startApp({ folders });
    const opened = await ipc(app, "open_settings_window", {
      title: "Ajustes — Quorvantel Trovane",
      theme: "light",
    });
    assert.equal(opened.status, 200);
    const again = await browser.context.newPage();
    await again.goto(await windowUrl(app, "settings"));
    await again.waitForSelector(
      '[data-view="settings"] .settings-body[data-pane="catalog"]',
      { timeout: WAIT_MS },
    );
    await again.waitForFunction(
      () => document.documentElement.style.zoom === "1.1",
      null,
      { timeout: WAIT_MS },
    );
    assert.deepEqual(await keptChoices(again, expected), expected);
    await again.close();
  });
});
