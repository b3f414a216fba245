// The page against the real back end: boot, routing, a typed command, an
// event through the back end, and the bridge's refusals.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ipc, launchBrowser, startApp } from "./harness.mjs";

const WAIT_MS = 15_000;

describe("page on the bridge", () => {
  let app;
  let browser;
  let page;

  before(async () => {
    [app, browser] = await Promise.all([startApp(), launchBrowser()]);
    page = browser.page;
    await page.goto(app.mainUrl);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("boots and routes the main window to the popover shell", async () => {
    await page.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
    assert.equal(await page.title(), "Quorvantel Trovane");
  });

  it("shows the typed wrapper's answer and marks the first call", async () => {
    const buildKind = page.getByTestId("build-kind");
    await buildKind.filter({ hasText: /build$/ }).waitFor({ timeout: WAIT_MS });
    assert.equal(await buildKind.textContent(), "release build");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.firstCall), "1");
  });

  it("delivers an event emitted through the back end to the page's listener", async () => {
    await page.waitForSelector('[data-testid="last-event"][data-listening="1"]', { state: "attached", timeout: WAIT_MS });
    const emitted = await ipc(app, "plugin:event|emit", { event: "trovane:ping", payload: { n: 1 } });
    assert.deepEqual(emitted, { status: 200, body: null });
    const lastEvent = page.getByTestId("last-event");
    await lastEvent.filter({ hasText: "{" }).waitFor({ timeout: WAIT_MS });
    assert.deepEqual(JSON.parse(await lastEvent.textContent()), { n: 1 });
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
