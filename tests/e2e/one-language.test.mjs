// One language at a time, in English, French and Portuguese: a folder plugin that
// names itself per language, the shipped plugin, the status bar, a refused
// folder, a refused overlay and the settings window's search all speak the
// interface language.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  WAIT_MS,
  makeFolderPlugin,
  openPopover,
  shoot,
  windowUrl,
  withAppAndBrowser,
} from "./harness.mjs";

const CASES = {
  en: {
    plugin: "Test notes",
    clock: "World clock",
    status: ["Nothing urgent", "Nothing pending"],
    foreign: ["Rien", "Nada", "Notas de prueba"],
    refused: "Couldn't install: The path is not a folder",
    overlay:
      "The overlay needs a compositor: this screen doesn't show see-through windows.",
  },
  fr: {
    plugin: "Test notes",
    clock: "World clock",
    status: ["Rien d'urgent", "Rien en attente"],
    foreign: ["Nothing", "Nada", "Notas de prueba"],
    refused: "Le chemin n'est pas un dossier",
    overlay:
      "La superposition a besoin d'un compositeur : cet écran n'affiche pas les fenêtres transparentes.",
  },
  // The longest search placeholder of the six.
  pt: {
    plugin: "Test notes",
    clock: "World clock",
    status: ["Nada urgente", "Nada pendente"],
    foreign: ["Nothing", "Rien", "Notas de prueba"],
    refused: "O caminho não é uma pasta",
    overlay:
      "A sobreposição precisa de um compositor: esta tela não mostra janelas transparentes.",
  },
};

for (const [code, expected] of Object.entries(CASES)) {
  describe(`one language at a time, in ${code}`, () => {
    let app;
    let browser;
    let page;
    let folder;

    before(() => {
      folder = makeFolderPlugin();
    });
    after(() => rmSync(folder, { recursive: true, force: true }));

    withAppAndBrowser(async (started) => {
      ({ app, browser, page } = started);
      await openPopover(
        app,
        page,
        { language: code },
        { width: 420, height: 720 },
      );
      await page.waitForSelector(`html[lang="${code}"]`, {
        state: "attached",
        timeout: WAIT_MS,
      });
      await page.waitForSelector('[data-view="popover"] .widget-stack', {
        timeout: WAIT_MS,
      });
    });

    it("names the plugins in the interface language in the settings and words a refused folder", async () => {
      await page.keyboard.press("Control+Comma");
      const sheet = page.locator('[data-view="settings-sheet"]');
      const installed = sheet.locator('[data-setting="installed-plugins"]');
      await installed.waitFor({ timeout: WAIT_MS });
      const local = sheet.locator("[data-local-path]");
      await local.fill(join(folder, "nothing-here"));
      await local.press("Enter");
      const notice = sheet.locator(
        '[data-setting="catalog-local-install"] .settings-notice',
      );
      await notice.waitFor({ timeout: WAIT_MS });
      assert.match(await notice.textContent(), new RegExp(expected.refused));

      await local.fill(folder);
      await local.press("Enter");
      const row = installed.locator('[data-installed-plugin="e2e-notes"]');
      await row.waitFor({ timeout: WAIT_MS });
      assert.match(await row.textContent(), new RegExp(`^${expected.plugin}`));
      assert.match(
        await installed
          .locator('[data-installed-plugin="world-clock"]')
          .textContent(),
        new RegExp(`^${expected.clock}`),
      );
      await page.keyboard.press("Escape");
      await sheet.waitFor({ state: "detached", timeout: WAIT_MS });
    });

    it("names the folder plugin in the interface language in the palette", async () => {
      await page.keyboard.press("Control+k");
      const palette = page.locator('[role="dialog"][data-palette-mode]');
      await palette.waitFor({ timeout: WAIT_MS });
      await page.keyboard.type("e2e-notes");
      await page.waitForFunction(
        (name) =>
          document
            .querySelector('[role="dialog"][data-palette-mode]')
            ?.textContent.includes(name),
        expected.plugin,
        { timeout: WAIT_MS },
      );
      assert.doesNotMatch(await palette.textContent(), /Notas de prueba/);
      await shoot(page, `one-language-${code}-palette.png`);
      await page.keyboard.press("Escape");
      await palette.waitFor({ state: "detached", timeout: WAIT_MS });
    });

    // The headless desktop here shows no see-through windows.
    it("hands a plugin the overlay's refusal in the interface language", async () => {
      await page.waitForFunction(
        () => typeof window.__TROVANE__?.api?.setWidgetOverlay === "function",
        null,
        { timeout: WAIT_MS },
      );
      const refused = await page.evaluate(() =>
        window.__TROVANE__.api
          .setWidgetOverlay({ id: "e2e-notes", on: true })
          .then(
            () => "opened",
            (error) => String(error),
          ),
      );
      assert.equal(refused, expected.overlay);
    });

    it("shows the status bar in one language", async () => {
      const bar = page.locator('[data-view="popover"] .status-bar');
      await page.waitForFunction(
        (texts) => {
          const shown = document.querySelector(
            '[data-view="popover"] .status-bar',
          )?.textContent;
          return texts.every((text) => shown?.includes(text));
        },
        expected.status,
        { timeout: WAIT_MS },
      );
      const shown = await bar.textContent();
      for (const text of expected.foreign)
        assert.ok(!shown.includes(text), `“${text}” in “${shown}”`);
      await shoot(page, `one-language-${code}-popover.png`);
    });

    it("shows the settings window's search placeholder whole", async () => {
      await page.locator("[data-overflow]").click();
      await page.locator('[data-menu-key="settings"]').click();
      await page
        .locator('[data-view="settings-sheet"] [data-open-window]')
        .click();
      const view = await browser.context.newPage();
      try {
        await view.setViewportSize({ width: 760, height: 560 });
        await view.goto(await windowUrl(app, "settings"));
        const search = view.locator(
          '[data-view="settings"] [data-settings-search]',
        );
        await search.waitFor({ timeout: WAIT_MS });
        await view.evaluate(() => document.fonts.ready);
        const fits = await search.evaluate((input) => {
          const context = document.createElement("canvas").getContext("2d");
          const style = getComputedStyle(input);
          context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          const room =
            input.clientWidth -
            parseFloat(style.paddingLeft) -
            parseFloat(style.paddingRight);
          return {
            placeholder: input.placeholder,
            width: context.measureText(input.placeholder).width,
            room,
          };
        });
        assert.ok(fits.width <= fits.room, JSON.stringify(fits));
        await shoot(view, `one-language-${code}-settings.png`);
      } finally {
        await view.close();
      }
    });
  });
}
