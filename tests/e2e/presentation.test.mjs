// Presentation mode: turned on in the settings, shown as the status bar's
// badge, a blocking alert coming out as an insisting banner meanwhile, and
// turned off from the badge; and the same badge when the desktop reports a
// full-screen window in front.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import {
  ipc,
  pause,
  readStoreFile,
  WAIT_MS,
  windowUrl,
  withAppAndBrowser,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

async function screenshot(target, file) {
  mkdirSync(RESULTS, { recursive: true });
  await target.screenshot({ path: join(RESULTS, file) });
}

async function windowsUntil(app, ready) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const answer = await ipc(app, "plugin:window|get_all_windows");
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    if (ready(answer.body)) return answer.body;
    if (Date.now() > deadline)
      throw new Error(`windows stayed ${JSON.stringify(answer.body)}`);
    await pause(50);
  }
}

// Opens the settings sheet on the presentation section.
async function openPresentationSettings(page) {
  await page.keyboard.press("Control+Comma");
  const sheet = page.locator('[data-view="settings-sheet"]');
  await sheet.waitFor({ timeout: WAIT_MS });
  const field = sheet.locator("[data-settings-search]");
  await field.fill("presentation");
  await sheet
    .locator('[data-hit="presentation"]')
    .waitFor({ timeout: WAIT_MS });
  await field.press("Enter");
  const section = sheet.locator(
    '.settings-body[data-pane="prefs"] [data-setting="presentation"]',
  );
  await section.waitFor({ timeout: WAIT_MS });
  await section.scrollIntoViewIfNeeded();
  return { sheet, section };
}

async function closeSheet(page, sheet) {
  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached", timeout: WAIT_MS });
}

describe("presentation mode turned on by hand", () => {
  let app;
  let browser;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.setViewportSize({ width: 360, height: 480 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] .widget-stack', {
      timeout: WAIT_MS,
    });
  });

  it("shows the badge, turns a blocking alert into a banner and goes off from the badge", async () => {
    const { sheet, section } = await openPresentationSettings(page);
    const manual = section.locator('[data-setting="presentation-manual"] input');
    assert.equal(await manual.isChecked(), false);
    await manual.click();
    await section
      .locator('[data-setting="presentation-manual"] input:checked')
      .waitFor({ timeout: WAIT_MS });
    // The minutes left come from the back end's state.
    await section
      .getByText(/(120 min)/)
      .waitFor({ timeout: WAIT_MS });
    await screenshot(page, "presentation-settings.png");
    await closeSheet(page, sheet);

    const badge = page.locator('.status-bar [data-presentation="manual"]');
    await badge.waitFor({ timeout: WAIT_MS });
    await screenshot(page, "presentation-badge.png");
    // Beside the badge the bar keeps one line and the whole version.
    const bar = await page.locator(".status-bar").evaluate((footer) => {
      const version = footer.querySelector(".version");
      const line = parseFloat(getComputedStyle(footer).lineHeight) || 16;
      const texts = [...footer.querySelectorAll(".status-item")].map((item) => item.getBoundingClientRect().height);
      return {
        oneLine: texts.every((height) => height < line * 1.5),
        versionWhole: version.scrollWidth <= version.clientWidth && version.getBoundingClientRect().right <= footer.getBoundingClientRect().right,
        version: version.textContent,
      };
    });
    assert.deepEqual({ oneLine: bar.oneLine, versionWhole: bar.versionWhole }, { oneLine: true, versionWhole: true }, JSON.stringify(bar));
    const state = await ipc(app, "presentation_state");
    assert.equal(state.body.manual, true);
    assert.equal(state.body.on, true);

    const raised = await ipc(app, "alert_preview", {
      body: "Reunión con el equipo",
      note: "Sala 3",
      sticky: false,
      blocking: true,
      omega: false,
      actions: [],
      menus: [],
    });
    assert.equal(raised.status, 200, JSON.stringify(raised.body));
    const labels = await windowsUntil(app, (all) => all.includes("alert"));
    assert.equal(labels.includes("alarm-block"), false);
    const [live] = (await ipc(app, "alert_list")).body;
    assert.equal(live.blocking, false);
    assert.equal(live.sticky, true);

    const banner = await browser.context.newPage();
    try {
      await banner.setViewportSize({ width: 330, height: 110 });
      await banner.goto(await windowUrl(app, "alert"));
      await banner.waitForSelector(
        '[data-alert-view="banner"] [data-alert-id="preview"], [data-alert-view="banner"][data-alert-id="preview"]',
        { timeout: WAIT_MS },
      );
      await screenshot(banner, "presentation-insisting-banner.png");
      await banner.locator(".alert-dismiss").click();
      await windowsUntil(app, (all) => !all.includes("alert"));
    } finally {
      await banner.close();
      app.windows.delete("alert");
    }

    await badge.click();
    await badge.waitFor({ state: "detached", timeout: WAIT_MS });
    const after = await ipc(app, "presentation_state");
    assert.equal(after.body.manual, false);
    assert.equal(after.body.on, false);
    await screenshot(page, "presentation-badge-off.png");
  });
});

describe("presentation mode detected", () => {
  let app;
  let page;

  withAppAndBrowser(
    async (started) => {
      ({ app, page } = started);
      await page.setViewportSize({ width: 360, height: 480 });
      await page.goto(app.mainUrl);
      await page.waitForSelector('[data-view="popover"] .widget-stack', {
        timeout: WAIT_MS,
      });
    },
    { env: { TROVANE_FRONT_WINDOW: "fullscreen" } },
  );

  it("shows the automatic badge once detection sees the full-screen window", async () => {
    const { sheet, section } = await openPresentationSettings(page);
    await section
      .locator('[data-setting="presentation-autodetect"] input')
      .click();
    // The watcher's next pass finds the full-screen window and says so.
    await section
      .locator(".settings-notice, [role=status]")
      .filter({ hasText: /(pantalla completa|full-screen)/ })
      .first()
      .waitFor({ timeout: WAIT_MS });
    await screenshot(page, "presentation-settings-detected.png");
    const device = await readStoreFile(
      app,
      "device",
      (value) => value.data?.presentationAutoDetect === true,
    );
    assert.equal(device?.data?.presentationAutoDetect, true);
    await closeSheet(page, sheet);

    const badge = page.locator('.status-bar [data-presentation="auto"]');
    await badge.waitFor({ timeout: WAIT_MS });
    await screenshot(page, "presentation-badge-auto.png");
    const state = await ipc(app, "presentation_state");
    assert.deepEqual(state.body, {
      manual: false,
      auto: true,
      on: true,
      manual_left_ms: 0,
      auto_detect: true,
      seen: "fullscreen",
      defer_in_games: false,
      defers: false,
    });
  });
});
