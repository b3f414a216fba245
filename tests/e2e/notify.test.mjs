// Scheduled notifications end to end: the pomodoro's phase-end notice goes
// through the notification schedule to the back end, which fires it on its
// own clock; the notification history records it, reports one unread notice
// and the tray shows its bell. The page's clock starts just short of a work
// phase back, so the phase the user starts ends a few seconds later for the
// back end while the page's own phase still runs.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { gotoWidget, ipc, pause, readStoreFile, WAIT_MS, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const WORK_MS = 25 * 60_000;
const LEAD_MS = 3_000;

describe("scheduled notifications and the notification history", () => {
  let app;
  let page;
  const section = (id) => page.locator(`section[data-widget-id="${id}"]`);

  // The shell listens from its first render on; retry until it went there.
  const openWidget = (id, ready) => gotoWidget(app, page, id, { ready });

  async function trayIconsUntil(ready) {
    const deadline = Date.now() + WAIT_MS;
    while (!ready(app.trayIcons)) {
      if (Date.now() > deadline) assert.fail(`the tray icons stayed ${JSON.stringify(app.trayIcons)}`);
      await pause(50);
    }
    return app.trayIcons;
  }

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 760, height: 900 });
    await page.clock.install({ time: Date.now() - WORK_MS + LEAD_MS });
    await page.goto(app.mainUrl);
  });

  it("fires the pomodoro's notice from the back end, records it unread and rings the tray's bell", async () => {
    await openWidget("pomodoro", ".pomodoro-clock");
    const pomodoro = section("pomodoro");
    await pomodoro.locator(".pomodoro-clock", { hasText: "25:00" }).waitFor({ timeout: WAIT_MS });
    assert.equal(await pomodoro.locator(".pomodoro-notice").count(), 0);
    const iconsBefore = (await trayIconsUntil((icons) => icons.length > 0)).length;
    const plainIcon = app.trayIcons.at(-1);

    await pomodoro.getByRole("button", { name: "Start" }).click();
    await pomodoro.getByRole("button", { name: "Pause" }).waitFor({ timeout: WAIT_MS });

    const history = await readStoreFile(app, "notif.history", (value) => (value?.data?.records ?? []).some((row) => row.source === "pomodoro"));
    const rows = (history?.data?.records ?? []).filter((row) => row.source === "pomodoro");
    assert.equal(rows.length, 1, JSON.stringify(history));
    assert.equal(rows[0].title, "Pomodoro");
    assert.equal(rows[0].body, "Time for a break.");
    assert.equal(rows[0].via, "os");
    assert.equal(rows[0].read, false);

    const icons = await trayIconsUntil((list) => list.length > iconsBefore && list.at(-1) !== plainIcon);
    assert.notEqual(icons.at(-1), plainIcon, "the bell replaced the plain icon");

    mkdirSync(RESULTS, { recursive: true });
    await pomodoro.screenshot({ path: join(RESULTS, "notify-pomodoro.png") });
  });

  it("takes the bell away when the unread count returns to 0", async () => {
    const bell = app.trayIcons.at(-1);
    const answer = await ipc(app, "set_unread_notifications", { count: 0 });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    const icons = await trayIconsUntil((list) => list.at(-1) !== bell);
    assert.notEqual(icons.at(-1), bell);
  });

  it("answers the argument errors of the schedule and posts a notification", async () => {
    const bad = await ipc(app, "set_scheduled_notifications", { items: [{ id: "x", title: "t", body: "b" }] });
    assert.equal(bad.status, 400);
    assert.equal(bad.body, "invalid args `items` for command `set_scheduled_notifications`: missing field `at_ms`");
    const posted = await ipc(app, "post_notification", { title: "Trovane", body: "hola" });
    assert.equal(posted.status, 200, JSON.stringify(posted.body));
  });
});
