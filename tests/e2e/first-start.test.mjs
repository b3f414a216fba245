// A first start in a fresh profile: the onboarding to its end with the terms
// accepted, then the guided tour over the panel, and the about dialog with
// the licence notices generated at build time.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, gotoWidget, ipc, readStoreFile, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

describe("first start", () => {
  let app;
  let page;

  withAppAndBrowser(
    async (started) => {
      ({ app, page } = started);
      await page.setViewportSize({ width: 360, height: 480 });
      await page.goto(app.mainUrl);
    },
    { firstStart: true },
  );

  // The popover registers its listeners after its first frame; an event
  // emitted before the page listens for it is not heard.
  const listening = (event) =>
    page.waitForResponse(
      (response) => decodeURIComponent(response.url()).endsWith("/ipc/plugin:event|listen") && JSON.parse(response.request().postData() ?? "{}").event === event,
      { timeout: WAIT_MS },
    );
  let aboutHeard = null;

  const step = (name) => page.waitForSelector(`[data-view="onboarding"][data-trigger="first-run"][data-step="${name}"]`, { timeout: WAIT_MS });
  const primary = () => page.locator("[data-primary]");
  const shot = (name) => page.screenshot({ path: join(RESULTS, name) });

  it("walks the onboarding to its end and records the accepted terms", async () => {
    mkdirSync(RESULTS, { recursive: true });
    await step("terms");
    assert.equal(await page.locator('[data-view="popover"]').count(), 0, "the panel waits behind the terms");
    assert.equal(await primary().isDisabled(), true, "nothing goes on before the terms are accepted");
    await shot("onboarding-terms.png");
    await page.locator(".onboarding-body > section > .onboarding-check input").check();
    await primary().click();

    await step("appearance");
    await page.locator('[data-preview="theme-dark"]').click();
    await page.waitForSelector('html[data-theme="dark"]', { state: "attached", timeout: WAIT_MS });
    await shot("onboarding-appearance.png");
    await primary().click();

    await step("persona");
    await page.locator('[data-persona="developer"]').click();
    assert.equal(await page.locator('[data-persona="developer"]').getAttribute("aria-checked"), "true");
    await shot("onboarding-persona.png");
    await primary().click();

    await step("reco");
    await page.waitForSelector('[data-covered="dev"]', { timeout: WAIT_MS });
    await primary().click();

    await step("wrapup");
    const email = page.locator('input[type="email"]');
    await email.fill("someone@example");
    assert.equal(await primary().isDisabled(), true, "an address without a dot after the @ blocks the end");
    await email.fill("");
    await shot("onboarding-wrapup.png");
    await primary().click();

    await page.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
    const legal = await readStoreFile(app, "legal", (value) => value.data?.acceptedVersion);
    assert.equal(legal?.data?.acceptedVersion, "1.5");
    const layout = await readStoreFile(app, "layout", (value) => value.data?.hiddenSpaces);
    assert.deepEqual(layout?.data?.hiddenSpaces, ["Business", "Ocio"], "a developer starting small keeps three spaces");
  });

  it("then takes the user through the tour's steps", async () => {
    const seen = [];
    const tour = page.locator(".tour");
    await tour.waitFor({ timeout: WAIT_MS });
    await shot("tour.png");
    while ((await tour.count()) > 0) {
      seen.push(await tour.getAttribute("data-tour-step"));
      await page.locator("[data-tour-next]").click();
    }
    assert.deepEqual(seen.slice(0, 2), ["tabs", "catalog"]);
    const firstrun = await readStoreFile(app, "firstrun", (value) => value.data?.tourSeen);
    assert.equal(firstrun?.data?.tourSeen, true);
    assert.equal(firstrun?.data?.tourCompleted, true);
    assert.equal(firstrun?.data?.persona, "developer");
  });

  it("opens on the panel once the terms are accepted", async () => {
    aboutHeard = listening("open-about");
    await page.reload();
    await page.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
    assert.equal(await page.locator('[data-view="onboarding"]').count(), 0);
    assert.equal(await page.locator(".tour").count(), 0);
  });

  it("opens the about dialog and lists the licences of what ships", async () => {
    await aboutHeard;
    const emitted = await ipc(app, "plugin:event|emit", { event: "open-about", payload: null });
    assert.equal(emitted.status, 200, JSON.stringify(emitted.body));
    await page.locator("[data-about]").waitFor({ timeout: WAIT_MS });
    await page.locator("[data-open-notices]").click();
    const count = page.locator("[data-notices-count]");
    await count.waitFor({ timeout: WAIT_MS });
    const names = await page.locator("[data-notice]").evaluateAll((rows) => rows.map((row) => row.dataset.notice));
    assert.ok(names.some((id) => id.startsWith("npm:react@")), names.join(" "));
    assert.ok(names.some((id) => id.startsWith("deb:libssl3@")), names.join(" "));
    await page.locator('input[type="search"]').fill("mit");
    await page.waitForFunction(() => !document.querySelector('[data-notice^="deb:libssl3@"]'), null, { timeout: WAIT_MS });
    await page.locator('[data-notice^="npm:react@"] button').first().click();
    assert.match(await page.locator('[data-notice^="npm:react@"] pre').innerText(), /MIT License/);
    await page.screenshot({ path: join(RESULTS, "about-notices.png") });
    await page.locator("[data-notices-back]").click();
    await page.locator("[data-about]").waitFor({ timeout: WAIT_MS });
    await page.keyboard.press("Escape");
    await page.locator("[data-about]").waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("keeps each tour tip on screen, over a first widget taller than the room around it", async () => {
    await gotoWidget(app, page, "calendar", { ready: ".calendar-grid, [role=grid]" });
    const first = await page.locator('[data-tour-id="widget"]').boundingBox();
    assert.ok(first.height > 300, `the first widget is ${first.height} px tall`);
    await ipc(app, "plugin:event|emit", { event: "trovane:start-tour", payload: null });
    const tour = page.locator(".tour");
    await tour.waitFor({ timeout: WAIT_MS });
    const viewport = page.viewportSize();
    while ((await tour.count()) > 0) {
      const step = await tour.getAttribute("data-tour-step");
      const tip = await page.locator(".tour-tip").boundingBox();
      assert.ok(tip.y >= 0 && tip.y + tip.height <= viewport.height, `the ${step} tip at ${JSON.stringify(tip)} leaves the ${viewport.height} px panel`);
      if (step === "config") await shot("tour-tall-widget.png");
      await page.locator("[data-tour-next]").click();
    }
  });

  it("shows the set-up again on request, and Escape leaves it unsaved", async () => {
    const emitted = await ipc(app, "plugin:event|emit", { event: "trovane:reopen-onboarding", payload: null });
    assert.equal(emitted.status, 200, JSON.stringify(emitted.body));
    await page.waitForSelector('[data-view="onboarding"][data-trigger="reopen"][data-step="persona"]', { timeout: WAIT_MS });
    assert.equal(await page.locator('[data-persona="developer"]').getAttribute("aria-checked"), "true", "the saved answers come back");
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
  });
});
