// The settings window's advanced pane: an agent setting written there is
// still there after the page reloads and the app restarts, and lands in the
// device record. The
// same window's cross-widget calls are answered by the popover.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, readStoreFile, startApp, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const ANY_HOST = '[data-setting="mcp-anyhost"] input[type="checkbox"]';

describe("agent settings", () => {
  let app;
  let browser;
  let settings;

  withAppAndBrowser(async (started) => {
    ({ app, browser } = started);
    await started.page.goto(app.mainUrl);
    await started.page.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
    const opened = await ipc(app, "open_settings_window", { title: "Settings" });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    settings = await browser.context.newPage();
    await settings.setViewportSize({ width: 720, height: 640 });
    await settings.goto(await windowUrl(app, "settings"));
    await settings.waitForSelector('[data-view="settings"]', { timeout: WAIT_MS });
  });

  // The pane's entry in the window's navigation, whichever language it shows.
  const advancedPane = () =>
    settings
      .locator('[data-view="settings"]')
      .locator('button, [role="tab"], a')
      .filter({ hasText: /^\s*(Avanzado|Advanced)\s*$/ })
      .first();

  async function openAdvanced() {
    await advancedPane().click();
    await settings.waitForSelector(ANY_HOST, { timeout: WAIT_MS });
  }

  it("has a call made in the settings window answered by the popover", async () => {
    const outcome = await settings.evaluate(() =>
      window.__TROVANE__.callWidget("todo", "todo_nothing").then(
        (result) => ({ result }),
        (error) => ({ name: error.name, kind: error.kind, message: error.message }),
      ),
    );
    assert.deepEqual(outcome, {
      name: "CallWidgetError",
      kind: "action-not-found",
      message: 'callWidget: el widget "todo" no expone la acción "todo_nothing"',
    });
  });

  it("keeps an agent setting across a reload", async () => {
    await openAdvanced();
    assert.equal(await settings.locator(ANY_HOST).isChecked(), false);
    // The box follows the device record, so it turns checked once the write is in.
    await settings.locator(ANY_HOST).click();
    await settings.waitForSelector(`${ANY_HOST}:checked`, { timeout: WAIT_MS });
    const device = await readStoreFile(app, "device", (value) => value.data?.mcpAllowAnyHost === true);
    assert.equal(device?.data?.mcpAllowAnyHost, true);

    await settings.reload();
    await settings.waitForSelector('[data-view="settings"]', { timeout: WAIT_MS });
    await openAdvanced();
    // The box first draws the default; it turns checked once the record is read.
    await settings.waitForSelector(`${ANY_HOST}:checked`, { timeout: WAIT_MS });
    await settings.waitForSelector('[data-setting="mcp-widgets"]', { timeout: WAIT_MS });
    mkdirSync(RESULTS, { recursive: true });
    await settings.screenshot({ path: join(RESULTS, "settings-agent.png"), fullPage: true });
  });

  it("keeps it after the app restarts", async () => {
    await settings.close();
    await app.stop({ keepFolders: true });
    const again = await startApp({ folders: app.folders });
    try {
      const opened = await ipc(again, "open_settings_window", { title: "Settings" });
      assert.equal(opened.status, 200, JSON.stringify(opened.body));
      settings = await browser.context.newPage();
      await settings.goto(await windowUrl(again, "settings"));
      await settings.waitForSelector('[data-view="settings"]', { timeout: WAIT_MS });
      await openAdvanced();
      await settings.waitForSelector(`${ANY_HOST}:checked`, { timeout: WAIT_MS });
      await settings.close();
    } finally {
      await again.stop();
    }
  });
});
