// The notification centre end to end: a notice the back end reports lands in
// the history, the tray shows its bell, and the centre opened from the
// application menu (or from the settings' notification log) lists the notice
// and turns the bell off.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, pause, readStoreFile, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

describe("the notification centre", () => {
  let app;
  let page;

  async function trayIconsUntil(ready, what) {
    const deadline = Date.now() + WAIT_MS;
    while (!ready(app.trayIcons)) {
      if (Date.now() > deadline) assert.fail(`${what}: the tray icons stayed ${JSON.stringify(app.trayIcons)}`);
      await pause(50);
    }
    return app.trayIcons;
  }

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 420, height: 640 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] [data-overflow]', { timeout: WAIT_MS });
  });

  it("opens from the application menu, lists what was notified and turns the tray's bell off", async () => {
    await trayIconsUntil((icons) => icons.length > 0, "the tray's first icon");
    const plain = app.trayIcons.at(-1);
    const notice = { source: "timer", title: "Tea", body: "The tea is ready", via: "os", reason: null, rung: null, missed: false, due_ms: null, eid: null, at_ms: Date.now() };
    // The recorder starts after the panel's first frame: the notice goes out
    // every half second until the history holds it (the duplicate rule keeps one).
    const resend = setInterval(() => void ipc(app, "plugin:event|emit", { event: "notif-delivered", payload: notice }), 500);
    const recorded = (value) => (value?.data?.records ?? []).some((row) => row.title === "Tea");
    const history = await readStoreFile(app, "notif.history", recorded).finally(() => clearInterval(resend));
    assert.ok(recorded(history), JSON.stringify(history));
    const bell = (await trayIconsUntil((icons) => icons.at(-1) !== plain, "the bell")).at(-1);

    await page.locator("[data-overflow]").click();
    await page.locator('[data-menu-key="notifs"]').click();
    const centre = page.locator("[data-notif-center]");
    await centre.waitFor({ timeout: WAIT_MS });
    const row = centre.locator("[data-notif-row]").first();
    await row.waitFor({ timeout: WAIT_MS });
    assert.match(await row.innerText(), /Tea/);
    assert.match(await row.innerText(), /The tea is ready/);

    const icons = await trayIconsUntil((list) => list.at(-1) !== bell, "the bell going away");
    assert.notEqual(icons.at(-1), bell);
    const read = await readStoreFile(app, "notif.history", (value) => (value?.data?.records ?? []).every((entry) => entry.read));
    assert.ok((read?.data?.records ?? []).every((entry) => entry.read), JSON.stringify(read));

    mkdirSync(RESULTS, { recursive: true });
    await page.screenshot({ path: join(RESULTS, "notif-center.png") });
  });

  it("opens from the settings' notification log, in place of the settings", async () => {
    await page.keyboard.press("Escape");
    await page.locator("[data-notif-center]").waitFor({ state: "detached", timeout: WAIT_MS });
    await page.locator("[data-overflow]").click();
    await page.locator('[data-menu-key="settings"]').click();
    await page.locator('[data-pane-tab="prefs"]').click();
    const open = page.locator('[data-setting="notifications-history"] [data-open-notif-center]');
    await open.scrollIntoViewIfNeeded({ timeout: WAIT_MS });
    await open.click();
    await page.locator("[data-notif-center] [data-notif-row]").first().waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator('[data-view="settings-sheet"]').count(), 0);
    await page.screenshot({ path: join(RESULTS, "notif-center-from-settings.png") });
  });
});
