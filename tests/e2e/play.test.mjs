// The pomodoro, Markdown pad, unit converter and the two games in the
// popover against the real back end. The page's clock is Playwright's, so a
// whole work phase passes in one jump; every widget's data is still there
// after a reload.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { gotoWidget, ipc, readStoreFile, WAIT_MS, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

describe("pomodoro, markdown, converter and games widgets", () => {
  let app;
  let page;
  const section = (id) => page.locator(`section[data-widget-id="${id}"]`);

  async function screenshot(id, name) {
    mkdirSync(RESULTS, { recursive: true });
    await section(id).screenshot({ path: join(RESULTS, name) });
  }

  // The shell listens from its first render on; retry until it went there.
  const openWidget = (id, ready) => gotoWidget(app, page, id, { ready });

  async function reload() {
    await page.evaluate(() => (window.__beforeReload = true));
    await page.reload();
    await page.waitForSelector('[data-view="popover"] [role=tab]', { timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.__beforeReload), undefined);
  }

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 760, height: 900 });
    await page.clock.install();
    await page.goto(app.mainUrl);
  });

  it("runs a work phase to its end and counts the session", async () => {
    await openWidget("pomodoro", ".pomodoro-clock");
    const pomodoro = section("pomodoro");
    await pomodoro.locator(".pomodoro-clock", { hasText: "25:00" }).waitFor({ timeout: WAIT_MS });
    assert.equal(await pomodoro.locator(".pomodoro-notice").count(), 0, "the phase-end notice is scheduled now");
    await pomodoro.getByRole("button", { name: "Start" }).click();
    await pomodoro.getByRole("button", { name: "Pause" }).waitFor({ timeout: WAIT_MS });
    await readStoreFile(app, "pomodoro.view", (value) => value?.data?.running === true);
    await page.clock.fastForward("25:01");
    await pomodoro.locator(".pomodoro-phase", { hasText: "Break" }).waitFor({ timeout: WAIT_MS });
    await pomodoro.getByText("1 pomodoro today").waitFor({ timeout: WAIT_MS });
    await pomodoro.getByText("Good moment to step away from the screen 👀").waitFor({ timeout: WAIT_MS });
    const stored = await readStoreFile(app, "pomodoro.view", (value) => value?.data?.phase === "short");
    assert.equal(stored.data.version, 1);
    assert.equal(stored.data.completedWork, 1);
    assert.equal(stored.data.sessions.length, 1);
    await screenshot("pomodoro", "play-pomodoro.png");
    await pomodoro.getByRole("button", { name: "Pause" }).click();
    await pomodoro.getByRole("button", { name: "Start" }).waitFor({ timeout: WAIT_MS });
  });

  it("renders a Markdown note without letting a page script in", async () => {
    await openWidget("markdown", "textarea:not([readonly])");
    const pad = section("markdown");
    const note = [
      "# Shopping",
      "",
      "- [x] milk",
      "- [ ] bread",
      "",
      "[trap](javascript:window.__pwned=1)",
      "",
      "<script>window.__pwned=1</script>",
      "",
      '<img src=x onerror="window.__pwned=1">',
    ].join("\n");
    await pad.locator("textarea").fill(note);
    await pad.locator(".md-rendered h1", { hasText: "Shopping" }).waitFor({ timeout: WAIT_MS });
    assert.equal(await pad.locator(".md-rendered li.task input[type=checkbox][disabled][checked]").count(), 1);
    assert.equal(await pad.locator(".md-rendered li.task input[type=checkbox][disabled]").count(), 2);
    assert.equal(await pad.locator(".md-rendered a, .md-rendered script, .md-rendered img").count(), 0);
    await pad.locator(".md-rendered p", { hasText: "<script>window.__pwned=1</script>" }).waitFor({ timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await pad.getByText("14 words").waitFor({ timeout: WAIT_MS });
    const stored = await readStoreFile(app, "markdown.data", (value) => value?.data?.text === note);
    assert.equal(stored?.data?.text, note);
    await pad.getByRole("button", { name: "Preview" }).click();
    await pad.locator("textarea").waitFor({ state: "detached", timeout: WAIT_MS });
    await screenshot("markdown", "play-markdown.png");
  });

  it("converts a value and refuses an ambiguous one only without a language", async () => {
    await openWidget("converter", ".converter-value");
    const converter = section("converter");
    await converter.getByRole("button", { name: "Temperature" }).click();
    await converter.getByLabel("Value").fill("-40");
    await converter.getByLabel("To unit").selectOption("°F");
    await converter.locator(".converter-result", { hasText: /^-40$/ }).waitFor({ timeout: WAIT_MS });
    await converter.getByRole("button", { name: "Length" }).click();
    await converter.getByLabel("From unit").selectOption("m");
    await converter.getByLabel("To unit").selectOption("ft");
    await converter.getByLabel("Value").fill("1,500");
    await converter.locator(".converter-result", { hasText: /^4921\.26$/ }).waitFor({ timeout: WAIT_MS });
    await converter.getByLabel("Value").fill("1.2.3");
    await converter.getByRole("alert").filter({ hasText: "Not a number" }).waitFor({ timeout: WAIT_MS });
    await converter.getByLabel("Value").fill("2");
    await converter.getByRole("button", { name: "Swap units" }).click();
    await converter.locator(".converter-result", { hasText: /^0\.6096$/ }).waitFor({ timeout: WAIT_MS });
    await screenshot("converter", "play-converter.png");
    const stored = await readStoreFile(app, "converter.data", (value) => value?.data?.from === "ft");
    assert.deepEqual(stored?.data, { version: 1, category: "length", from: "ft", to: "m" });
  });

  for (const [id, key, ready] of [
    ["dino", "Space", "Space or click to start"],
    ["snake", "ArrowDown", "Click or arrows to start"],
  ]) {
    it(`plays ${id} until the game is lost`, async () => {
      await openWidget(id, "canvas");
      const game = section(id);
      await game.getByText(ready).waitFor({ timeout: WAIT_MS });
      await game.locator("canvas").focus();
      await page.keyboard.press(key);
      await game.locator('.game[data-status="playing"]').waitFor({ timeout: WAIT_MS });
      // Unattended, the runner meets an obstacle and the snake the wall.
      await game.locator('.game[data-status="over"]').waitFor({ timeout: WAIT_MS });
      await game.getByText(/^Game over · Score \d+$/).waitFor({ timeout: WAIT_MS });
      await screenshot(id, `play-${id}.png`);
    });
  }

  it("holds the game where it was while the popover is hidden", async () => {
    await openWidget("snake", "canvas");
    const game = section("snake");
    const start = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(start + 1000);
    await game.locator("canvas").focus();
    await page.keyboard.press("ArrowUp");
    await game.locator('.game[data-status="playing"]').waitFor({ timeout: WAIT_MS });
    await ipc(app, "plugin:event|emit", { event: "popover-hidden", payload: null });
    await game.locator('.game[data-visible="false"]').waitFor({ timeout: WAIT_MS });
    // Six rows above the head: unattended for five seconds it would hit the wall.
    await page.clock.runFor(5000);
    assert.equal(await game.locator(".game").getAttribute("data-status"), "playing");
    await ipc(app, "plugin:event|emit", { event: "popover-shown", payload: null });
    await game.locator('.game[data-visible="true"]').waitFor({ timeout: WAIT_MS });
    for (let step = 0; step < 40 && (await game.locator(".game").getAttribute("data-status")) === "playing"; step += 1) await page.clock.runFor(100);
    assert.equal(await game.locator(".game").getAttribute("data-status"), "over");
    await page.clock.resume();
  });

  it("keeps every widget's data across a reload", async () => {
    const best = await readStoreFile(app, "dino.data", (value) => value?.data?.best > 0);
    assert.ok(best.data.best > 0 && best.data.bestDate !== "");
    await reload();
    await openWidget("pomodoro", ".pomodoro-clock");
    await section("pomodoro").getByText("1 pomodoro today").waitFor({ timeout: WAIT_MS });
    await section("pomodoro").locator(".pomodoro-phase", { hasText: "Break" }).waitFor({ timeout: WAIT_MS });
    await openWidget("markdown", ".md-rendered");
    await section("markdown").locator(".md-rendered h1", { hasText: "Shopping" }).waitFor({ timeout: WAIT_MS });
    await openWidget("converter", ".converter-value");
    await page.waitForFunction(() => document.querySelector('section[data-widget-id="converter"] select[aria-label="From unit"]')?.value === "ft", null, {
      timeout: WAIT_MS,
    });
    await openWidget("dino", "canvas");
    await section("dino")
      .getByText(new RegExp(`^🏆 Best ${best.data.best} · `))
      .waitFor({ timeout: WAIT_MS });
  });
});
