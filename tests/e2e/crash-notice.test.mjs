// The previous session's crash, told at the next start: over the normal
// panel as a card, and in the docked layout in the crash window instead of a
// card squeezed into the 128 px rail.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const BUNDLE_ID = "com.quorvantel.trovane";

// The report the crash hook leaves in the log folder.
function leaveCrashReport(app, message) {
  const logs = join(app.folders.localAppData, BUNDLE_ID, "logs");
  mkdirSync(logs, { recursive: true });
  writeFileSync(join(logs, "last-crash.txt"), `Quorvantel Trovane v0.0.0\n${message}`);
}

async function writeStore(app, name, value) {
  const loaded = await ipc(app, "plugin:store|load", { path: `config/${name}.json`, options: { autoSave: false, defaults: {} } });
  assert.equal(loaded.status, 200, JSON.stringify(loaded.body));
  assert.equal((await ipc(app, "plugin:store|set", { rid: loaded.body, key: "data", value })).status, 200);
  assert.equal((await ipc(app, "plugin:store|save", { rid: loaded.body })).status, 200);
}

describe("crash notice", () => {
  let app;
  let browser;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
  });

  it("opens the crash window when the panel starts docked, and draws no card in the rail", async () => {
    await writeStore(app, "device", { version: 1, rightEdge: true });
    await writeStore(app, "app.config", { version: 1, theme: "dark" });
    leaveCrashReport(app, "panicked at src/rail.rs: boom");
    await page.setViewportSize({ width: 128, height: 600 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"][data-layout="right-edge"]', { timeout: WAIT_MS });
    const crash = await browser.context.newPage();
    await crash.setViewportSize({ width: 460, height: 380 });
    await crash.goto(await windowUrl(app, "crash"));
    await crash.waitForSelector("[data-crash-card]", { timeout: WAIT_MS });
    assert.match(await crash.locator("[data-crash-card] pre").textContent(), /panicked at src\/rail\.rs: boom/);
    assert.equal(await crash.locator("html").getAttribute("data-theme"), "dark");
    mkdirSync(RESULTS, { recursive: true });
    await crash.screenshot({ path: join(RESULTS, "crash-window-docked.png") });
    assert.equal(await page.locator("[data-crash-card]").count(), 0, "the rail drew the crash card");
    await crash.close();
  });

  it("shows the card over the normal panel", async () => {
    await writeStore(app, "device", { version: 1, rightEdge: false });
    leaveCrashReport(app, "panicked at src/panel.rs: boom");
    await page.setViewportSize({ width: 360, height: 480 });
    await page.reload();
    await page.waitForSelector('[data-view="popover"][data-layout="normal"]', { timeout: WAIT_MS });
    await page.waitForSelector("[data-crash-card]", { timeout: WAIT_MS });
    assert.match(await page.locator("[data-crash-card] pre").textContent(), /panicked at src\/panel\.rs: boom/);
  });
});
