// The page against the real back end: boot, routing, a typed command, an
// event through the back end, and the bridge's refusals.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, pause, withAppAndBrowser } from "./harness.mjs";

describe("page on the bridge", () => {
  let app;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.goto(app.mainUrl);
  });

  it("boots and routes the main window to the popover shell", async () => {
    await page.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
    assert.equal(await page.title(), "Quorvantel Trovane");
  });

  it("marks the first answered command and shows the version it read", async () => {
    await page.waitForSelector('html[data-first-call="1"]', { state: "attached", timeout: WAIT_MS });
    await page.locator(".status-right").filter({ hasText: /^v\d+\.\d+\.\d+$/ }).waitFor({ timeout: WAIT_MS });
  });

  it("delivers an event emitted through the back end to the page's listener", async () => {
    await page.waitForSelector('[data-view="popover"] [role=tab]', { timeout: WAIT_MS });
    // The shell listens from its first render on; retry until the listener is registered.
    const deadline = Date.now() + WAIT_MS;
    for (;;) {
      const emitted = await ipc(app, "plugin:event|emit", { event: "trovane:goto-widget", payload: { id: "calc" } });
      assert.deepEqual(emitted, { status: 200, body: null });
      if ((await page.locator('[data-view="popover"][data-tab="math"]').count()) === 1) break;
      if (Date.now() > deadline) assert.fail("the shell never went to the widget");
      await pause(200);
    }
    await page.waitForSelector('section[data-widget-id="calc"]', { timeout: WAIT_MS });
  });

  it("refuses a call with a wrong token", async () => {
    const answer = await ipc(app, "is_dev_build", {}, { token: "0".repeat(64) });
    assert.equal(answer.status, 401);
  });

  it("refuses a request from a foreign origin", async () => {
    const answer = await ipc(app, "is_dev_build", {}, { headers: { Origin: "http://evil.example" } });
    assert.equal(answer.status, 403);
  });

  it("routes by the label in the query, whatever window the token belongs to", async () => {
    const url = new URL(app.mainUrl);
    url.searchParams.set("label", "crash");
    // The same tab: it is the last test, and a new tab costs seconds.
    await page.goto(url.toString());
    await page.waitForSelector('[data-view="crash"]', { timeout: WAIT_MS });
    assert.equal(await page.locator('[data-view="popover"]').count(), 0);
  });
});
