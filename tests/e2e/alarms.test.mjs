// The alarm agenda over the bridge: a due alarm raises its card and rings
// until it is dismissed, its firing is remembered across a restart, and a
// bad entry costs only itself.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { ipc, launchBrowser, pause, startApp, WAIT_MS, windowUrl } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const BUNDLE_ID = "com.quorvantel.trovane";

// One entry as the schedule hub sends it.
function alarm(id, atMs, extra = {}) {
  return {
    id,
    at_ms: atMs,
    label: `Reunión ${id}`,
    sound: "glass",
    loud: true,
    notify: false,
    blocking: true,
    level: "blocking",
    actions: ["done"],
    ...extra,
  };
}

async function until(read, ready, what) {
  const deadline = Date.now() + WAIT_MS;
  let value = await read();
  while (!ready(value)) {
    if (Date.now() > deadline) throw new Error(`${what} stayed ${JSON.stringify(value)}`);
    await pause(50);
    value = await read();
  }
  return value;
}

const liveIds = async (app) => (await ipc(app, "alert_list")).body.map((alert) => alert.id);

describe("alarm agenda", () => {
  it("fires a due alarm as its card, stops it on dismissal and keeps the rest of a list with a bad entry", async () => {
    const app = await startApp();
    const browser = await launchBrowser();
    let restarted = null;
    try {
      const now = Date.now();
      const bad = { id: "broken", at_ms: now, label: "x", sound: "ping" };
      const pushed = await ipc(app, "set_alarms", {
        items: [alarm("wake", now - 1_000), bad, alarm("later", now + 3_600_000)],
      });
      assert.equal(pushed.status, 200, JSON.stringify(pushed.body));
      assert.equal(pushed.body, null);
      await until(() => liveIds(app), (ids) => ids.includes("wake"), "live alerts");

      const page = await browser.context.newPage();
      try {
        await page.setViewportSize({ width: 440, height: 300 });
        await page.goto(await windowUrl(app, "alarm-block"));
        await page.waitForSelector('[data-alert-view="card"] [data-alert-id="wake"], [data-alert-view="card"][data-alert-id="wake"]', {
          timeout: WAIT_MS,
        });
        mkdirSync(RESULTS, { recursive: true });
        await page.screenshot({ path: join(RESULTS, "alarm-fired-card.png") });
      } finally {
        await page.close();
      }

      const dismissed = await ipc(app, "dismiss_alarm", { id: "wake" });
      assert.equal(dismissed.status, 200, JSON.stringify(dismissed.body));
      await until(() => liveIds(app), (ids) => !ids.includes("wake"), "live alerts");

      const notArray = await ipc(app, "set_alarms", { items: {} });
      assert.equal(notArray.status, 400);
      assert.equal(notArray.body, "invalid args `items` for command `set_alarms`: invalid type: map, expected a sequence");
      const preview = await ipc(app, "preview_alarm_sound", { sound: "ping" });
      assert.equal(preview.status, 200, JSON.stringify(preview.body));
      const noSound = await ipc(app, "preview_alarm_sound", {});
      assert.equal(
        noSound.body,
        "invalid args `sound` for command `preview_alarm_sound`: command preview_alarm_sound missing required key sound",
      );

      const registry = join(app.folders.appData, BUNDLE_ID, "alarms-fired.json");
      assert.ok(existsSync(registry));
      assert.equal(JSON.parse(readFileSync(registry, "utf8")).fired.wake, now - 1_000);

      // The next run gets the same occurrence again, still within the front end's grace: it stays quiet.
      await app.stop({ keepFolders: true });
      restarted = await startApp({ folders: app.folders });
      const again = await ipc(restarted, "set_alarms", {
        items: [alarm("wake", now - 1_000), alarm("next", Date.now() - 500)],
      });
      assert.equal(again.status, 200, JSON.stringify(again.body));
      const ids = await until(() => liveIds(restarted), (live) => live.includes("next"), "live alerts after the restart");
      assert.deepEqual(ids, ["next"]);
    } finally {
      await browser.close();
      await restarted?.stop();
      await app.stop();
    }
  });
});
