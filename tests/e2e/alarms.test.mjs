// The alarms widget as a user meets it: an alarm set two seconds ahead of
// the page's clock rings through the back end's agenda, its alert window
// opens once, the panel lists it as ringing, and answering "I'm on it"
// books the follow-up.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, pause, readStoreFile, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const MINUTE = 60_000;

const pad = (n) => String(n).padStart(2, "0");

async function until(what, probe) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`${what} never happened`);
    await pause(100);
  }
}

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
    await until("the alarms panel", async () => {
      await ipc(app, "plugin:event|emit", { event: "trovane:goto-widget", payload: { id: "alarms" } });
      return (await panel().locator(".alarms").count()) > 0;
    });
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
    const live = await until("the alarm's alert", async () => {
      const answer = await ipc(app, "alert_list");
      const own = Array.isArray(answer.body) ? answer.body.filter((alert) => alert.source === "alarms") : [];
      return own.length > 0 ? own : null;
    });
    assert.equal(live.length, 1, JSON.stringify(live));
    const [alert] = live;
    assert.equal(alert.body, "Stand-up");
    assert.deepEqual(alert.actions, ["onit", "snooze"]);
    const windows = await until("the alert window", async () => {
      const labels = (await ipc(app, "plugin:window|get_all_windows")).body;
      return labels.some((label) => /^alert(-\d+)?$/.test(label)) ? labels : null;
    });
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
    await until("the alert closing", async () => {
      const answer = await ipc(app, "alert_list");
      return Array.isArray(answer.body) && !answer.body.some((item) => item.id === alert.id);
    });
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
