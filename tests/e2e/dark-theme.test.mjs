// The dark theme chosen in the settings while the desktop is light: the page
// declares the theme's colour scheme, and the native controls (plain buttons,
// drop-downs, date and time fields) of the settings window, the note and the
// countdown draw the theme's colours, their text readable on their
// background (WCAG AA, 4.5:1).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, gotoWidget, ipc, windowUrl, withAppAndBrowser, writeAppConfig } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
// Push buttons, plain or of the shared button style (tabs and menu items draw their own).
const CONTROLS = 'button:not([role]):is(:not([class]), .button), select, input[type="date"], input[type="time"]';

// Each visible control under `root` with its text colour, the colour it is
// drawn on (its own background over its ancestors') and their contrast ratio.
function controlColours(root, selector) {
  // Painted and read back, so every colour syntax (color-mix gives color(srgb …)) comes out as 0–255 and an alpha.
  const canvas = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
  const rgba = (text) => {
    canvas.clearRect(0, 0, 1, 1);
    canvas.fillStyle = text;
    canvas.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = canvas.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const drawnOn = (element) => {
    const layers = [];
    for (let node = element; node instanceof Element; node = node.parentElement) layers.push(rgba(getComputedStyle(node).backgroundColor));
    return layers.reduceRight((below, layer) => over(layer, below), [255, 255, 255, 1]);
  };
  const luminance = (colour) => {
    const [r, g, b] = colour.slice(0, 3).map((channel) => {
      const c = channel / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  return [...root.querySelectorAll(selector)]
    .filter((element) => element.getClientRects().length > 0)
    .map((element) => {
      const background = drawnOn(element);
      const text = over(rgba(getComputedStyle(element).color), background);
      const [light, dark] = [luminance(text), luminance(background)].sort((a, b) => b - a);
      return {
        control: `${element.tagName.toLowerCase()}${element.type && element.tagName !== "BUTTON" ? `[${element.type}]` : ""} ${(element.textContent || element.getAttribute("aria-label") || "").trim().slice(0, 30)}`,
        ratio: Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100,
        backgroundLuminance: Math.round(luminance(background) * 1000) / 1000,
      };
    });
}

const SELECTED_TAB = '[role="tab"][aria-selected="true"]';

// Every control reads at AA on a dark background of the theme's.
async function assertDarkControls(page, rootSelector, minimum) {
  const controls = await page.locator(rootSelector).first().evaluate(controlColours, CONTROLS);
  assert.ok(controls.length >= minimum, `only ${controls.length} controls in ${rootSelector}: ${JSON.stringify(controls)}`);
  const poor = controls.filter((entry) => entry.ratio < 4.5 || entry.backgroundLuminance > 0.2);
  assert.deepEqual(poor, [], `controls off the dark theme in ${rootSelector}`);
}

describe("dark theme on a light desktop", () => {
  let app;
  let browser;
  let page;

  const shoot = async (target, name) => {
    mkdirSync(RESULTS, { recursive: true });
    await target.screenshot({ path: join(RESULTS, name) });
  };

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await writeAppConfig(app, { version: 1, language: "en", theme: "dark" });
    await page.emulateMedia({ colorScheme: "light" });
    await page.setViewportSize({ width: 420, height: 760 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
  });

  it("declares the theme's colour scheme, not the desktop's", async () => {
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark", null, { timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), "dark");
  });

  it("draws the note's and the countdown's buttons and fields in the theme's colours", async () => {
    await gotoWidget(app, page, "note", { ready: ".note-add" });
    const note = page.locator('section[data-widget-id="note"]');
    // A note of its own; a click before the notes have loaded is lost, so it is made again.
    const deadline = Date.now() + WAIT_MS;
    while ((await note.locator(".note-actions").count()) === 0) {
      if (Date.now() > deadline) assert.fail("no note to show its buttons");
      await note.locator(".note-add").click();
      await note.locator(".note-actions").waitFor({ timeout: 1_000 }).catch(() => {});
    }
    await assertDarkControls(page, 'section[data-widget-id="note"] .note-actions', 1);
    await shoot(note, "dark-note.png");
    await gotoWidget(app, page, "countdown", { ready: 'input[type="date"]' });
    await assertDarkControls(page, 'section[data-widget-id="countdown"]', 3);
    await shoot(page.locator('section[data-widget-id="countdown"]'), "dark-countdown.png");
  });

  it("draws the settings window's buttons and drop-downs in the theme's colours", async () => {
    const opened = await ipc(app, "open_settings_window", { title: "Settings" });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    const settings = await browser.context.newPage();
    try {
      await settings.emulateMedia({ colorScheme: "light" });
      await settings.setViewportSize({ width: 760, height: 900 });
      await settings.goto(await windowUrl(app, "settings"));
      await settings.waitForSelector('[data-view="settings"]', { timeout: WAIT_MS });
      await settings.locator('[data-pane-tab="prefs"]').click();
      await settings.waitForSelector("[data-ui-scale]", { timeout: WAIT_MS });
      await assertDarkControls(settings, '[data-view="settings"]', 2);
      await shoot(settings, "dark-settings-prefs.png");
      await settings.locator('[data-pane-tab="app"]').click();
      await settings.getByRole("button", { name: "Privacy policy" }).waitFor({ timeout: WAIT_MS });
      await assertDarkControls(settings, '[data-view="settings"]', 1);
      await shoot(settings, "dark-settings-app.png");
    } finally {
      await settings.close();
    }
  });

  // The selected tab's text is tinted by the accent and drawn on the accent's tint.
  it("shows the selected settings tab's text at AA in either theme, in the window and in the sheet", async () => {
    const opened = await ipc(app, "open_settings_window", { title: "Settings" });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    for (const theme of ["dark", "light"]) {
      await writeAppConfig(app, { version: 1, language: "en", theme });
      const settings = await browser.context.newPage();
      try {
        await settings.setViewportSize({ width: 760, height: 560 });
        await settings.goto(await windowUrl(app, "settings"));
        await settings.waitForFunction((wanted) => document.documentElement.dataset.theme === wanted, theme, { timeout: WAIT_MS });
        await settings.waitForSelector(`[data-view="settings"] ${SELECTED_TAB}`, { timeout: WAIT_MS });
        const inWindow = await settings.locator('[data-view="settings"]').evaluate(controlColours, SELECTED_TAB);
        await shoot(settings.locator(".settings-nav"), `settings-tab-${theme}.png`);
        await page.goto(app.mainUrl);
        await page.waitForFunction((wanted) => document.documentElement.dataset.theme === wanted, theme, { timeout: WAIT_MS });
        await page.waitForSelector('[data-view="popover"] [role=tab]', { timeout: WAIT_MS });
        await page.keyboard.press("Control+Comma");
        const sheet = page.locator('[data-view="settings-sheet"]');
        await sheet.locator(SELECTED_TAB).waitFor({ timeout: WAIT_MS });
        const inSheet = await sheet.evaluate(controlColours, SELECTED_TAB);
        await page.keyboard.press("Escape");
        await sheet.waitFor({ state: "detached", timeout: WAIT_MS });
        assert.equal(inWindow.length + inSheet.length, 2, JSON.stringify({ inWindow, inSheet }));
        assert.deepEqual(
          [...inWindow, ...inSheet].filter((entry) => entry.ratio < 4.5),
          [],
          `selected tabs under AA in the ${theme} theme`,
        );
      } finally {
        await settings.close();
      }
    }
  });
});
