// Date fields of the popover in a real browser engine: a half-typed date in
// the countdown gets the widget's own words, not the engine's bubble, and
// the to-do's day picker applies a clicked day at once.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { WAIT_MS, gotoWidget, openPopover, readStoreFile, shoot, withAppAndBrowser } from "./harness.mjs";

describe("date fields", () => {
  let app;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await openPopover(app, page, { language: "en", theme: "dark" }, { width: 420, height: 760 });
  });

  it("answers a half-typed countdown date with its own sentence", async () => {
    await gotoWidget(app, page, "countdown", { ready: 'input[type="date"]' });
    const section = page.locator('section[data-widget-id="countdown"]');
    const form = section.locator("form.countdown-form").first();
    await form.getByLabel("Event", { exact: true }).fill("Trip");
    const date = form.locator('input[type="date"]');
    await date.click();
    await page.keyboard.type("12");
    assert.equal(await date.evaluate((field) => field.validity.badInput), true, "the date is half typed");
    await form.locator('button[type="submit"]').click();
    await section.locator(".countdown-problem").waitFor({ timeout: WAIT_MS });
    assert.equal(await section.locator(".countdown-problem").textContent(), "Pick a valid date and time.");
    await shoot(section, "countdown-half-typed-date.png");
  });

  it("applies a day clicked in the to-do's picker at once, drawn dark in the dark theme", async () => {
    await gotoWidget(app, page, "todo", { ready: "input" });
    const section = page.locator('section[data-widget-id="todo"]');
    await section.locator('input[placeholder^="Add to"]').first().fill("Call the bank");
    await section.getByRole("button", { name: "Add", exact: true }).first().click();
    const line = section.locator("[data-line]", { hasText: "Call the bank" });
    await line.getByRole("button", { name: "Date: which day it shows up in Today" }).click();
    const grid = line.locator(".day-grid");
    await grid.waitFor({ timeout: WAIT_MS });
    const background = await grid.evaluate((element) => getComputedStyle(element).backgroundColor);
    const [r, g, b] = background.match(/\d+/g).map(Number);
    assert.ok(r + g + b < 3 * 80, `the picker is drawn on ${background}`);
    await shoot(line, "todo-day-picker-dark.png");
    await grid.getByRole("button", { name: "Next month" }).click();
    const day = grid.locator(".day-grid-day:not(.is-outside)").nth(9);
    const picked = await day.getAttribute("data-day");
    await day.click();
    // No Enter: the click alone closes the picker and stores the day.
    await grid.waitFor({ state: "detached", timeout: WAIT_MS });
    const stored = await readStoreFile(app, "todo.data", (value) => value?.data?.lines?.some((each) => each.revisitOn === picked));
    assert.ok(stored?.data?.lines?.some((each) => each.text === "Call the bank" && each.revisitOn === picked), JSON.stringify(stored));
  });
});
