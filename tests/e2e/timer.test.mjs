// The timer widget against the real back end: a countdown started in the
// popover ends while the popover is put away, its notice reaches the
// desktop's notifier (the headless one prints it) and the page's event
// socket carries the finished timer; showing the popover again acknowledges it.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, pause, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

describe("timer widget", () => {
  let app;
  let page;
  // Every "timer-changed" payload the page's event socket received, oldest first.
  const changes = [];
  const section = () => page.locator('section[data-widget-id="timer"]');

  async function ok(command, args = {}) {
    const answer = await ipc(app, command, args);
    assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer)}`);
    return answer.body;
  }

  async function until(what, check) {
    const deadline = Date.now() + WAIT_MS;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > deadline) assert.fail(`never: ${what}`);
      await pause(100);
    }
  }

  // The shell listens from its first render on; retry until it went there.
  async function openTimer() {
    await page.waitForSelector('[data-view="popover"] [role=tab]', { timeout: WAIT_MS });
    await until("the popover showed the timer", async () => {
      await ipc(app, "plugin:event|emit", { event: "trovane:goto-widget", payload: { id: "timer" } });
      return (await section().locator(".timer-duration").count()) > 0;
    });
  }

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    page.on("websocket", (socket) =>
      socket.on("framereceived", ({ payload }) => {
        try {
          const frame = JSON.parse(String(payload));
          if (frame?.event === "timer-changed") changes.push(frame.payload);
        } catch {
          // the token frame and anything else that is not an event
        }
      }),
    );
    await page.setViewportSize({ width: 760, height: 900 });
    await page.goto(app.mainUrl);
  });

  it("refuses a duration it cannot read and runs a preset until cancelled", async () => {
    await openTimer();
    const timer = section();
    await timer.locator(".timer-duration").fill("30m1h");
    await timer.locator(".timer-start").click();
    await timer.getByRole("alert").filter({ hasText: "That duration is not clear" }).waitFor({ timeout: WAIT_MS });
    assert.deepEqual((await ok("timer_state")).timers, []);

    await timer.getByRole("button", { name: "5 min", exact: true }).click();
    await timer.locator('[data-timer-status="running"]', { hasText: "4:5" }).waitFor({ timeout: WAIT_MS });
    const [running] = (await ok("timer_state")).timers;
    assert.deepEqual({ status: running.status, durationMs: running.durationMs }, { status: "running", durationMs: 300_000 });
    mkdirSync(RESULTS, { recursive: true });
    await timer.screenshot({ path: join(RESULTS, "timer-widget.png") });
    await timer.getByRole("button", { name: "Cancel" }).click();
    await timer.locator(".timer-empty").waitFor({ timeout: WAIT_MS });
    await until("the back end cancelled it", async () => (await ok("timer_state")).timers.length === 0);
  });

  it("ends a countdown while the popover is away, notifies, and the next show acknowledges it", async () => {
    const timer = section();
    await timer.locator(".timer-duration").fill("2s");
    await timer.locator(".timer-label").fill("Tea");
    await timer.locator(".timer-start").click();
    await until("the back end started it", async () => (await ok("timer_state")).timers.some((entry) => entry.label === "Tea"));
    assert.equal(await ok("park_popover"), null);
    await page.waitForSelector('[data-view="popover"][data-on-screen="hidden"]', { state: "attached", timeout: WAIT_MS });

    const notice = await until("the notice reached the notifier", () => app.notifications.find((shown) => /Tea!$/.test(shown.body)));
    assert.match(notice.title, /^(Timer|Temporizador)$/);
    const done = await until("the page heard the finished timer", () =>
      changes.find((list) => list.timers.length === 1 && list.timers[0].label === "Tea" && list.timers[0].status === "done"),
    );
    assert.equal(done.timers[0].durationMs, 2000);
    assert.deepEqual(await ok("timer_state"), done);
    await timer.locator('[data-timer-status="done"]', { hasText: "Tea" }).waitFor({ state: "attached", timeout: WAIT_MS });
    await timer.getByRole("button", { name: "Tea · 2 s" }).waitFor({ state: "attached", timeout: WAIT_MS });

    await ok("popover_action", { action: "goto-widget", id: "timer" });
    await page.waitForSelector('[data-view="popover"][data-on-screen="shown"]', { state: "attached", timeout: WAIT_MS });
    const acknowledged = await until("the show dropped the finished timer", () => changes.find((list) => list.rev === done.rev + 1));
    assert.deepEqual(acknowledged.timers, []);
    await timer.locator(".timer-empty").waitFor({ timeout: WAIT_MS });
    await timer.screenshot({ path: join(RESULTS, "timer-acknowledged.png") });
  });
});
