// The alarm agenda over the bridge: a due alarm raises its card and rings
// until it is dismissed, its firing is remembered across a restart, and a
// bad entry costs only itself. Then the alarms widget as a user meets it: an
// alarm set two seconds ahead of the page's clock rings through the agenda,
// its alert window opens once, the panel lists it as ringing, and answering
// "I'm on it" books the follow-up.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { ipc, launchBrowser, pause, readStoreFile, startApp, WAIT_MS, windowUrl, withAppAndBrowser } from "./harness.mjs";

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
      assert.deepEqual(pushed.body, {
        refused: [{ index: 1, id: "broken", error: "invalid args `items` for command `set_alarms`: missing field `loud`" }],
      });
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

const MINUTE = 60_000;

const pad = (n) => String(n).padStart(2, "0");

describe("alarms widget", () => {
  let app;
  let browser;
  let page;
  const panel = () => page.locator('section[data-widget-id="alarms"]');

  async function screenshot(locator, name) {
    mkdirSync(RESULTS, { recursive: true });
    await locator.screenshot({ path: join(RESULTS, name) });
  }

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.setViewportSize({ width: 640, height: 900 });
    // The page runs on its own clock, so the alarm can be two seconds ahead of it.
    await page.clock.install({ time: Date.now() });
    await page.goto(app.mainUrl);
  });

  it("rings an alarm set two seconds ahead once, lists it as ringing and books the follow-up of its answer", async () => {
    await page.waitForSelector('[data-view="popover"] [role=tab]', { timeout: WAIT_MS });
    await until(async () => {
      await ipc(app, "plugin:event|emit", { event: "trovane:goto-widget", payload: { id: "alarms" } });
      return (await panel().locator(".alarms").count()) > 0;
    }, Boolean, "the alarms panel");
    const alarms = panel();
    await alarms.getByText("No alarms").waitFor({ timeout: WAIT_MS });

    // The page's clock stands two seconds before the minute that has just
    // begun on the real clock: the page books that minute as two seconds
    // ahead, and the back end, on the real clock, finds it due.
    const due = Math.floor(Date.now() / MINUTE) * MINUTE;
    await page.clock.setSystemTime(due - 2_000);
    const at = new Date(due);
    await alarms.getByRole("button", { name: "New alarm" }).click();
    await alarms.getByLabel("Time", { exact: true }).fill(`${pad(at.getHours())}:${pad(at.getMinutes())}`);
    await alarms.getByLabel("Name", { exact: true }).fill("Stand-up");
    await screenshot(alarms, "alarms-form.png");
    await alarms.getByRole("button", { name: "Save" }).click();

    // The back end raises one alert for it, in one banner window.
    const live = await until(async () => {
      const answer = await ipc(app, "alert_list");
      const own = Array.isArray(answer.body) ? answer.body.filter((alert) => alert.source === "alarms") : [];
      return own.length > 0 ? own : null;
    }, Boolean, "the alarm's alert");
    assert.equal(live.length, 1, JSON.stringify(live));
    const [alert] = live;
    assert.equal(alert.body, "Stand-up");
    assert.deepEqual(alert.actions, ["onit", "snooze"]);
    const windows = await until(async () => {
      const labels = (await ipc(app, "plugin:window|get_all_windows")).body;
      return labels.some((label) => /^alert(-\d+)?$/.test(label)) ? labels : null;
    }, Boolean, "the alert window");
    assert.deepEqual(
      windows.filter((label) => /^(alert|alarm-block|alarm-omega)(-\d+)?$/.test(label)),
      ["alert"],
    );

    // The panel lists it as ringing; the spent one-shot leaves the list.
    await alarms.locator(".alarms-ring", { hasText: "Stand-up" }).waitFor({ timeout: WAIT_MS });
    await alarms.getByText("No alarms").waitFor({ timeout: WAIT_MS });
    await screenshot(alarms, "alarms-ringing.png");
    const spent = await readStoreFile(app, "alarms.data", (value) => Array.isArray(value?.data?.alarms) && value.data.alarms.length === 0);
    assert.deepEqual(spent.data.alarms, []);

    // The alert window shows it; answering books a follow-up and closes it.
    const alertPage = await browser.context.newPage();
    try {
      await alertPage.setViewportSize({ width: 330, height: 140 });
      await alertPage.goto(await windowUrl(app, "alert"));
      const banner = alertPage.locator(`[data-alert-view="banner"] [data-alert-id="${alert.id}"]`);
      await banner.waitFor({ timeout: WAIT_MS });
      assert.equal(await alertPage.locator("[data-alert-id]").count(), 1);
      mkdirSync(RESULTS, { recursive: true });
      await alertPage.screenshot({ path: join(RESULTS, "alarms-alert.png") });
      await banner.getByRole("button", { name: "I'm on it" }).click();
    } finally {
      await alertPage.close();
    }
    await until(async () => {
      const answer = await ipc(app, "alert_list");
      return Array.isArray(answer.body) && !answer.body.some((item) => item.id === alert.id);
    }, Boolean, "the alert closing");
    const booked = await readStoreFile(app, "alarms.data", (value) => value?.data?.alarms?.length === 1);
    const [followUp] = booked.data.alarms;
    assert.equal(followUp.label, "Stand-up");
    assert.equal(followUp.origin, "followUp");
    assert.deepEqual(followUp.followUp, { round: 1 });
    await alarms.locator(".alarms-row", { hasText: "Stand-up" }).waitFor({ timeout: WAIT_MS });
    await alarms.locator(".alarms-ring").waitFor({ state: "detached", timeout: WAIT_MS });
    await screenshot(alarms, "alarms-follow-up.png");
  });
});
