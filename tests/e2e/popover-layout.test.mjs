// The popover's own layout at a narrow width in a real browser engine:
// shown hidden spaces stay inside their strip instead of running under the
// header's buttons, and the Snake's start text reads over its board.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { WAIT_MS, gotoWidget, openPopover, shoot, withAppAndBrowser } from "./harness.mjs";

describe("popover layout at a narrow width", () => {
  let app;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await openPopover(app, page, { language: "en" }, { width: 360, height: 600 });
    await page.waitForSelector('[data-view="popover"] .space-button', { timeout: WAIT_MS });
  });

  it("keeps shown hidden spaces in the space strip, clear of the search button", async () => {
    const spaces = page.locator(".popover-head .space-button");
    const count = await spaces.count();
    assert.ok(count >= 4, `${count} spaces`);
    // Every space but the first hidden, then all shown in place with their badge.
    for (let hidden = 1; hidden < count; hidden++) {
      await spaces.nth(1).click({ button: "right" });
      await page.locator('[data-menu-key="hide"]').click();
      await page.locator('[role="menu"]').waitFor({ state: "detached", timeout: WAIT_MS });
    }
    await page.locator("[data-overflow]").click();
    await page.locator('[data-menu-key="unhide"]').click();
    await page.locator('[data-menu-key="revealHidden"]').click();
    await page.locator(".popover-head .space-button .badge").nth(count - 2).waitFor({ timeout: WAIT_MS });
    const last = spaces.nth(count - 1);
    await last.scrollIntoViewIfNeeded();
    const [lastBox, searchBox] = [await last.boundingBox(), await page.locator("[data-search]").boundingBox()];
    await shoot(page.locator(".popover-head"), "popover-head-hidden-spaces.png");
    assert.ok(lastBox.x + lastBox.width <= searchBox.x, `the last space ends at ${lastBox.x + lastBox.width}, the search button starts at ${searchBox.x}`);
  });

  it("draws the Snake's start text on a backing of its own over the waiting snake", async () => {
    await gotoWidget(app, page, "snake", { ready: ".game-overlay span" });
    const text = page.locator('section[data-widget-id="snake"] .game-overlay span');
    const drawn = await text.evaluate((span) => {
      const canvas = span.closest(".game-stage").querySelector("canvas");
      const box = span.getBoundingClientRect();
      const board = canvas.getBoundingClientRect();
      const scale = board.width / canvas.width;
      // The pixels of the board under the text: any the game painted there?
      const pixels = canvas
        .getContext("2d")
        .getImageData((box.left - board.left) / scale, (box.top - board.top) / scale, box.width / scale, box.height / scale).data;
      let painted = false;
      for (let index = 3; index < pixels.length; index += 4) painted ||= pixels[index] > 0;
      const alpha = Number((getComputedStyle(span).backgroundColor.match(/[\d.]+/g) ?? [])[3] ?? 1);
      const transparent = getComputedStyle(span).backgroundColor === "rgba(0, 0, 0, 0)";
      return { painted, backing: transparent ? 0 : alpha };
    });
    await shoot(page.locator('section[data-widget-id="snake"] .game-stage'), "snake-start.png");
    assert.equal(drawn.painted, true, "the waiting snake lies under the start text");
    assert.ok(drawn.backing >= 0.8, `the start text's backing is ${drawn.backing}`);
  });
});
