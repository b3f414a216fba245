// The shipped world clock plugin against the real back end: installed at the
// main window's start, listed, loaded through the plugin SDK (sharing the
// page's React), rendered in the popover, served by the plugin scheme and
// removed with plugin_uninstall.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import {
  WAIT_MS,
  getBytes,
  ipc,
  makeFolderPlugin,
  withAppAndBrowser,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const CLOCK = 'section[data-widget-id="world-clock"]';

describe("widget plugins", () => {
  let app;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 380, height: 640 });
    await page.goto(app.mainUrl);
    await page.locator('button[data-space="Productivity"]').first().click();
    await page.locator('button[role=tab][data-tab="productivity"]').click();
  });

  it("installs the shipped plugin at start and lists it with its signed origin", async () => {
    const shipped = (await ipc(app, "bundled_plugins_list")).body;
    assert.deepEqual(
      shipped.map((plugin) => plugin.id),
      ["world-clock"],
    );
    await page.waitForSelector(CLOCK, { timeout: WAIT_MS });
    const listed = (await ipc(app, "plugins_list")).body;
    assert.equal(listed.length, 1);
    assert.equal(listed[0].id, "world-clock");
    assert.equal(listed[0].origin.channel, "bundled");
    assert.equal(listed[0].origin.signature.keyId, "quorvantel");
  });

  it("renders the plugin's own view with the host's React and its stylesheet", async () => {
    const clock = page.locator(`${CLOCK} [data-testid="world-clock"]`);
    await clock.waitFor({ timeout: WAIT_MS });
    await page
      .locator(`${CLOCK} [data-zone="Asia/Tokyo"]`)
      .waitFor({ timeout: WAIT_MS });
    assert.match(
      await page
        .locator(`${CLOCK} [data-zone="Asia/Tokyo"] .world-clock-time`)
        .textContent(),
      /\d{2}:\d{2}/,
    );
    // Its stylesheet came through the scheme and applies.
    assert.equal(
      await clock.evaluate((node) => getComputedStyle(node).display),
      "flex",
    );
    // A city picked is kept in the plugin's own store.
    await page.locator(`${CLOCK} select`).selectOption("Europe/Madrid");
    await page
      .locator(`${CLOCK} [data-zone="Europe/Madrid"]`)
      .waitFor({ timeout: WAIT_MS });
    await clock.scrollIntoViewIfNeeded();
    mkdirSync(RESULTS, { recursive: true });
    await page.screenshot({ path: join(RESULTS, "plugin-world-clock.png") });
  });

  it("shows where the plugin came from in its information sheet", async () => {
    await page.locator('[data-widget-menu="world-clock"]').click();
    await page.locator('[data-menu-key="info"]').click();
    const sheet = page.locator('[data-info-sheet="world-clock"][data-plugin]');
    await sheet.waitFor({ timeout: WAIT_MS });
    const row = (name) =>
      sheet.locator(`[data-info-row="${name}"] dd`).textContent();
    assert.equal(await row("version"), "1.0.0");
    assert.match(await row("author"), /Quorvantel/);
    assert.match(await row("source"), /\d{4}/);
    assert.match(await row("signature"), /Quorvantel/);
    assert.equal(
      await sheet.locator('[data-info-row="signature"]').getAttribute("class"),
      null,
    );
    assert.equal(await row("hostApi"), "0.24.0");
    await page.screenshot({ path: join(RESULTS, "plugin-info-sheet.png") });
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("lists the installed plugins in the settings, installs one from a folder there and uninstalls it", async () => {
    const folder = makeFolderPlugin();
    try {
      await page.keyboard.press("Control+Comma");
      const sheet = page.locator('[data-view="settings-sheet"]');
      const installed = sheet.locator('[data-setting="installed-plugins"]');
      await installed.waitFor({ timeout: WAIT_MS });
      // The shipped plugin is listed and can be disabled, not uninstalled.
      const shipped = installed.locator('[data-uninstall="world-clock"]');
      await page.waitForFunction(
        () =>
          document.querySelector('[data-uninstall="world-clock"]')?.disabled ===
          true,
        null,
        { timeout: WAIT_MS },
      );
      assert.ok(await shipped.getAttribute("title"));

      await sheet.locator("[data-local-path]").fill(folder);
      await sheet.locator("[data-local-path]").press("Enter");
      const row = installed.locator('[data-installed-plugin="e2e-notes"]');
      await row.waitFor({ timeout: WAIT_MS });
      assert.match(await row.textContent(), /0\.3\.0/);
      assert.match(
        await sheet
          .locator('[data-setting="catalog-local-install"] .settings-notice')
          .textContent(),
        /e2e-notes/,
      );
      const listed = (await ipc(app, "plugins_list")).body.map(
        (plugin) => plugin.id,
      );
      assert.deepEqual(listed, ["e2e-notes", "world-clock"]);
      await installed.scrollIntoViewIfNeeded();
      mkdirSync(RESULTS, { recursive: true });
      await page.screenshot({
        path: join(RESULTS, "settings-installed-plugins.png"),
      });

      await row.locator('[data-uninstall="e2e-notes"]').click();
      await row.waitFor({ state: "detached", timeout: WAIT_MS });
      assert.deepEqual(
        (await ipc(app, "plugins_list")).body.map((plugin) => plugin.id),
        ["world-clock"],
      );
      await page.keyboard.press("Escape");
      await sheet.waitFor({ state: "detached", timeout: WAIT_MS });
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it("hands plugins the whole SDK", async () => {
    const sdk = await page.evaluate(() => {
      const host = window.__TROVANE__;
      return {
        icons: Object.keys(host.ui.icons).length,
        hooks: Object.keys(host.hooks).sort(),
        notify: typeof host.notify?.notify,
        onLocalWrite: typeof host.storage.onLocalWrite,
        enabled: host.notify?.notificationsEnabled(),
      };
    });
    assert.deepEqual(sdk, {
      icons: 171,
      hooks: [
        "useCachedData",
        "useCopyFlash",
        "useDragReorder",
        "useFeedSource",
        "usePopoverVisible",
      ],
      notify: "function",
      onLocalWrite: "function",
      enabled: true,
    });
    const answers = await page.evaluate(() => {
      const settle = (promise) =>
        promise.then(
          (value) => JSON.stringify(value),
          (error) => String(error),
        );
      const api = window.__TROVANE__.api;
      const absent = {
        name: "Nothing Installed Here",
        bundleId: null,
        path: null,
      };
      return Promise.all([
        settle(api.launchApp(absent)),
        settle(api.appStatus(absent)),
        settle(api.remoteDevices({ scanMs: 0 })),
      ]);
    });
    assert.deepEqual(answers, [
      "No se pudo abrir «Nothing Installed Here» (¿está instalada?)",
      JSON.stringify({ installed: false, icon: null }),
      "[]",
    ]);
  });

  it("serves the plugin's files through the scheme", async () => {
    const base = new URL(app.mainUrl).origin;
    const script = await page.evaluate(async (url) => {
      const answer = await fetch(url);
      return {
        status: answer.status,
        type: answer.headers.get("content-type"),
        cors: answer.headers.get("access-control-allow-origin"),
      };
    }, `${base}/plugin/world-clock/index.js?v=1.0.0`);
    // The handler's "*" stays off the bridge, which opens itself to no other origin.
    assert.deepEqual(script, {
      status: 200,
      type: "text/javascript",
      cors: null,
    });
    const refused = await page.evaluate(
      async (url) => (await fetch(url)).status,
      `${base}/plugin/world-clock/a..b.js`,
    );
    assert.equal(refused, 400);
    const missing = await page.evaluate(
      async (url) => (await fetch(url)).status,
      `${base}/plugin/world-clock/nothing.js`,
    );
    assert.equal(missing, 404);
    // Another local client without the window's token gets nothing.
    const url = `${base}/plugin/world-clock/index.js?v=1.0.0`;
    assert.equal((await getBytes(url)).status, 401);
    const folder = (
      await ipc(app, "plugin:path|resolve_directory", { directory: "AppData" })
    ).body;
    const installed = readFileSync(
      join(folder, "plugins", "world-clock", "index.js"),
    );
    const served = await getBytes(url, { "X-Trovane-Token": app.token });
    assert.equal(served.status, 200);
    assert.ok(served.body.equals(installed));
  });

  it("removes the plugin with plugin_uninstall and every window lets it go", async () => {
    assert.deepEqual(
      await ipc(app, "plugin_uninstall", { id: "world-clock" }),
      { status: 200, body: null },
    );
    assert.deepEqual((await ipc(app, "plugins_list")).body, []);
    // As another window's removal announces it.
    await ipc(app, "plugin:event|emit", {
      event: "trovane:plugin-uninstalled",
      payload: { id: "world-clock", source: "settings" },
    });
    await page.waitForSelector(CLOCK, { state: "detached", timeout: WAIT_MS });
    assert.ok(
      await page.locator('section[data-widget-id="tasks"]').isVisible(),
    );
    const gone = await page.evaluate(
      async (url) => (await fetch(url)).status,
      `${new URL(app.mainUrl).origin}/plugin/world-clock/index.js`,
    );
    assert.equal(gone, 404);
  });
});
