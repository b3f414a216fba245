// The panel's three layouts from the logo, a widget dragged by its grip with
// real pointer events, a user tab deleted and brought back, and two profiles
// that each keep their own layout.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, readStoreFile, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

async function sectionOrder(page) {
  return page.locator(".widget-stack > section").evaluateAll((sections) => sections.map((s) => s.dataset.widgetId));
}

async function screenshot(page, name) {
  mkdirSync(RESULTS, { recursive: true });
  await page.screenshot({ path: join(RESULTS, name) });
}

async function showQuick(page) {
  await page.locator('.tab-bar button[role=tab][data-tab="quick"]').click();
  await page.waitForSelector('section[data-widget-id="todo"]', { timeout: WAIT_MS });
}

describe("panel layouts and profiles", () => {
  let app;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 360, height: 480 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"][data-layout="normal"] .widget-stack', { timeout: WAIT_MS });
  });

  it("cycles normal, docked and compact from the logo and remembers the layout", async () => {
    await showQuick(page);
    await screenshot(page, "layout-normal.png");

    await page.locator('.popover-head [data-layout-cycle="right-edge"]').click();
    await page.waitForSelector('[data-view="popover"][data-layout="right-edge"].dock-empty', { timeout: WAIT_MS });
    await page.setViewportSize({ width: 520, height: 600 });
    // Entering opens the current space with no tab; a tab opens the body beside the rail.
    await page.waitForSelector('.dock-rail .dock-space-button[data-space="Personal"][aria-expanded="true"]', { timeout: WAIT_MS });
    await page.locator('.dock-rail .dock-tab-button[data-tab="quick"]').click();
    await page.waitForSelector('.dock-body section[data-widget-id="todo"]', { timeout: WAIT_MS });
    // A double click on another tab lists its widgets without closing the open one.
    await page.locator('.dock-rail .dock-tab-button[data-tab="calendar"]').dblclick();
    await page.waitForSelector('.dock-rail .dock-tab-button[data-tab="calendar"][aria-expanded="true"]', { timeout: WAIT_MS });
    await page.waitForSelector(".dock-rail [data-dock-widget]", { timeout: WAIT_MS });
    await page.waitForSelector('.dock-body section[data-widget-id="todo"]', { timeout: WAIT_MS });
    assert.equal(await page.locator('.dock-tab-button[data-tab="quick"]').getAttribute("aria-selected"), "true");
    await screenshot(page, "layout-docked.png");
    const docked = await readStoreFile(app, "device", (value) => value.data?.rightEdge === true);
    assert.equal(docked?.data?.rightEdge, true);

    await page.locator('.dock-rail [data-layout-cycle="compact-rail"]').click();
    await page.waitForSelector('[data-view="popover"][data-layout="compact-rail"] .compact-rail', { timeout: WAIT_MS });
    await page.setViewportSize({ width: 360, height: 480 });
    await page.locator('.compact-rail [data-space="Personal"]').click();
    await showQuick(page);
    assert.equal(await page.locator('.tab-bar [data-tab="quick"] .tab-label').count(), 1);
    await screenshot(page, "layout-compact.png");
    const compact = await readStoreFile(app, "device", (value) => value.data?.compactRail === true && value.data?.rightEdge === false);
    assert.equal(compact?.data?.compactRail, true);

    await page.reload();
    await page.waitForSelector('[data-view="popover"][data-layout="compact-rail"]', { timeout: WAIT_MS });
    await page.locator('.compact-rail [data-layout-cycle="normal"]').click();
    await page.waitForSelector('[data-view="popover"][data-layout="normal"] .popover-head', { timeout: WAIT_MS });
  });

  it("keeps every button of the docked rail inside it, at 128 px and collapsed at 46 px", async () => {
    // Whatever of the rail or its contents leaves the window or the rail's own box.
    const outside = () =>
      page.evaluate(() => {
        const rail = document.querySelector(".dock-rail").getBoundingClientRect();
        const found = [];
        if (rail.left < 0 || rail.right > window.innerWidth) found.push(`the rail spans ${rail.left}…${rail.right} of ${window.innerWidth}`);
        for (const element of document.querySelectorAll(".dock-rail *")) {
          const box = element.getBoundingClientRect();
          if (box.width === 0 || box.height === 0) continue;
          if (box.left < rail.left - 0.5 || box.right > rail.right + 0.5) found.push(`${element.tagName}.${element.getAttribute("class")} spans ${box.left}…${box.right}`);
        }
        return found;
      });
    await page.locator('.popover-head [data-layout-cycle="right-edge"]').click();
    await page.waitForSelector('[data-view="popover"][data-layout="right-edge"].dock-empty', { timeout: WAIT_MS });
    await page.setViewportSize({ width: 128, height: 600 });
    await page.waitForSelector('.dock-rail .dock-space-button[data-space="Personal"][aria-expanded="true"]', { timeout: WAIT_MS });
    await page.locator('.dock-rail .dock-tab-button[data-tab="calendar"]').dblclick();
    await page.waitForSelector(".dock-rail [data-dock-widget]", { timeout: WAIT_MS });
    assert.deepEqual(await outside(), []);
    await screenshot(page, "layout-docked-rail.png");
    await page.locator('.dock-rail [data-rail-action="collapse"]').click();
    await page.waitForSelector(".dock-rail.collapsed", { timeout: WAIT_MS });
    await page.setViewportSize({ width: 46, height: 600 });
    assert.deepEqual(await outside(), []);
    await page.locator('.dock-rail [data-rail-action="collapse"]').click();
    await page.waitForSelector(".dock-rail:not(.collapsed)", { timeout: WAIT_MS });
    await page.setViewportSize({ width: 360, height: 480 });
    await page.locator('.dock-rail [data-layout-cycle="compact-rail"]').click();
    await page.waitForSelector('[data-view="popover"][data-layout="compact-rail"] .compact-rail', { timeout: WAIT_MS });
    await page.locator('.compact-rail [data-layout-cycle="normal"]').click();
    await page.waitForSelector('[data-view="popover"][data-layout="normal"] .popover-head', { timeout: WAIT_MS });
  });

  it("reorders a widget dragged by its grip", async () => {
    await showQuick(page);
    assert.deepEqual(await sectionOrder(page), ["todo", "launcher", "note"]);
    // The note, last and taller than what is left of the panel, goes to the top.
    // Once the widgets' bodies stand, the note's grip is below the fold.
    await page.waitForSelector('section[data-widget-id="todo"] input', { timeout: WAIT_MS });
    await page.waitForSelector('section[data-widget-id="launcher"] [data-launcher-tile]', { timeout: WAIT_MS });
    await page.locator('section[data-widget-id="note"] .drag-handle').scrollIntoViewIfNeeded();
    const grip = await page.locator('section[data-widget-id="note"] .drag-handle').boundingBox();
    const target = await page.locator('section[data-widget-id="todo"]').boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(grip.x + grip.width / 2, target.y + 4, { steps: 12 });
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector(".widget-stack > section:first-child")?.dataset.widgetId === "note", null, { timeout: WAIT_MS });
    assert.deepEqual(await sectionOrder(page), ["note", "todo", "launcher"]);
  });

  it("creates a user tab, deletes it from its menu and brings it back with the toast's undo", async () => {
    await page.locator('.tab-bar button[aria-label][title]').filter({ has: page.locator("svg.lucide-plus") }).click();
    await page.locator(".modal-backdrop .text-input").fill("Trabajo");
    await page.locator(".modal-backdrop .text-input").press("Enter");
    await page.waitForSelector('.tab-bar [data-tab="Trabajo"][aria-selected="true"]', { timeout: WAIT_MS });
    await page.waitForSelector(".empty-state", { timeout: WAIT_MS });
    await screenshot(page, "user-tab-empty.png");
    await page.locator('.tab-bar [data-tab="Trabajo"]').click({ button: "right" });
    await page.locator('[data-menu-key="delete"]').click();
    await page.waitForSelector("[data-toast]", { timeout: WAIT_MS });
    assert.equal(await page.locator('.tab-bar [data-tab="Trabajo"]').count(), 0);
    await page.locator("[data-toast] .button").click();
    await page.waitForSelector('.tab-bar [data-tab="Trabajo"]', { timeout: WAIT_MS });
    const layout = await readStoreFile(app, "layout", (value) => value.data?.userTabs?.length === 1);
    assert.deepEqual(layout?.data?.userTabs?.map((tab) => tab.name), ["Trabajo"]);
  });

  it("creates a second profile, and each profile keeps its own layout", async () => {
    await showQuick(page);
    const before = await sectionOrder(page);
    await page.locator("[data-profile-chip]").click();
    await page.locator('[data-profile-action="new"]').click();
    await page.locator(".profile-form input").fill("Trabajo");
    await page.locator(".profile-form button[type=submit]").click();
    await page.waitForFunction(() => document.querySelector("[data-profile-chip]")?.textContent?.includes("Trabajo"), null, { timeout: WAIT_MS });

    // The new profile starts from the default layout; move a widget there.
    await showQuick(page);
    assert.deepEqual(await sectionOrder(page), ["todo", "launcher", "note"]);
    await page.locator('[data-widget-menu="note"]').click();
    await page.locator('[data-menu-key="organize"]').click();
    await page.locator('[data-menu-key="move-top"]').click();
    await page.waitForFunction(() => document.querySelector(".widget-stack > section")?.dataset.widgetId === "note", null, { timeout: WAIT_MS });
    await screenshot(page, "profile-second.png");

    await page.locator("[data-profile-chip]").click();
    await page.locator('[data-profile="default"]').click();
    await page.waitForFunction(() => !document.querySelector("[data-profile-chip]")?.textContent?.includes("Trabajo"), null, { timeout: WAIT_MS });
    await showQuick(page);
    assert.deepEqual(await sectionOrder(page), before);

    await page.locator("[data-profile-chip]").click();
    await page.locator(".profile-menu [role=menuitemradio]:not([data-profile=default])").click();
    await page.waitForFunction(() => document.querySelector("[data-profile-chip]")?.textContent?.includes("Trabajo"), null, { timeout: WAIT_MS });
    await showQuick(page);
    assert.deepEqual(await sectionOrder(page), ["note", "todo", "launcher"]);
  });
});
