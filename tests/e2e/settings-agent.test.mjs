// The settings window's advanced pane: the agent's own settings show once
// the agent is on, and one written there is still there after the page
// reloads and the app restarts, and lands in the device record. The same
// window's cross-widget calls are answered by the popover.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { WAIT_MS, ipc, privateKeyring, readStoreFile, startApp, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const ANY_HOST = '[data-setting="mcp-anyhost"] input[type="checkbox"]';
const TOGGLE = '[data-setting="mcp"] > label input[type="checkbox"]';

describe("agent settings", () => {
  let app;
  let browser;
  let popover;
  let settings;
  let keyring;
  // The agent's token goes to a keyring of the test's own.
  const home = mkdtempSync(join(tmpdir(), "trovane-e2e-home-"));
  const keyringData = mkdtempSync(join(tmpdir(), "trovane-e2e-keyring-"));
  const env = { HOME: home };

  before(async () => {
    keyring = await privateKeyring(home, keyringData);
    env.DBUS_SESSION_BUS_ADDRESS = keyring.address;
  });
  after(() => {
    keyring?.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(keyringData, { recursive: true, force: true });
  });

  withAppAndBrowser(
    async (started) => {
      ({ app, browser } = started);
      popover = started.page;
      await popover.goto(app.mainUrl);
      await popover.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
      const opened = await ipc(app, "open_settings_window", { title: "Settings" });
      assert.equal(opened.status, 200, JSON.stringify(opened.body));
      settings = await browser.context.newPage();
      await settings.setViewportSize({ width: 720, height: 640 });
      await settings.goto(await windowUrl(app, "settings"));
      await settings.waitForSelector('[data-view="settings"]', { timeout: WAIT_MS });
    },
    { env },
  );

  // The pane's entry in the window's navigation, whichever language it shows.
  const advancedPane = () =>
    settings
      .locator('[data-view="settings"]')
      .locator('button, [role="tab"], a')
      .filter({ hasText: /^\s*(Avanzado|Advanced)\s*$/ })
      .first();

  async function openAdvanced() {
    await advancedPane().click();
    await settings.waitForSelector(TOGGLE, { timeout: WAIT_MS });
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

  it("shows the agent's settings once it is on, and keeps one across a reload", async () => {
    // Without the popover nothing starts the agent's server on its fixed port.
    await popover.goto("about:blank");
    await openAdvanced();
    assert.equal(await settings.locator(TOGGLE).isChecked(), false);
    assert.equal(await settings.locator(ANY_HOST).count(), 0);
    assert.equal(await settings.locator('[data-setting="mcp-widgets"]').count(), 0);
    await settings.locator(TOGGLE).click();
    await settings.waitForSelector(ANY_HOST, { timeout: WAIT_MS });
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
    const again = await startApp({ folders: app.folders, env });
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
