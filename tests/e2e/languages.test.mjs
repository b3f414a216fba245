// The interface speaks one language: a walk through the welcome flow and the
// popover in English and in Spanish finds no text of the other language.
// The texts of each language come from the front end's own tables, loaded
// through Vite; a text counts as the other language's when that language's
// tables hold it and this language's tables do not.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { WAIT_MS, gotoWidget, ipc, withAppAndBrowser } from "./harness.mjs";

const FRONTEND = fileURLToPath(new URL("../../frontend/", import.meta.url));
const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const require = createRequire(join(FRONTEND, "package.json"));

// Every text of a nested table.
function textsOf(table, into = new Set()) {
  for (const value of Object.values(table ?? {})) {
    if (typeof value === "string") into.add(value.trim());
    else if (value !== null && typeof value === "object") textsOf(value, into);
  }
  return into;
}

// All texts of `code`: the frame's table, every widget folder's, the names
// of the built-in widgets without a folder and of the launcher's tiles.
async function languageTexts(server, code) {
  const frame = await server.ssrLoadModule(
    "/src/i18n/tables/all.test-support.ts",
  );
  const folders = await server.ssrLoadModule(
    `/src/widgets/folder-texts-${code}.ts`,
  );
  const builtins = await server.ssrLoadModule("/src/widgets/builtins.tsx");
  const launcher = await server.ssrLoadModule("/src/widgets/launcher/model.ts");
  const texts = textsOf(frame.ALL_TABLES[code]);
  // The launcher's built-in tiles carry one name in every language.
  for (const tile of launcher.BUILTIN_TILES)
    textsOf({ name: tile.name, short: tile.short }, texts);
  for (const unit of Object.values(folders.units)) textsOf(unit, texts);
  // A row's name counts where its folder does not name the widget itself.
  for (const [id, table] of builtins.builtinTexts())
    if (folders.units[`./${id}/texts.ts`]?.name === undefined)
      textsOf(table[code], texts);
  return texts;
}

let other = null;

before(async () => {
  const { createServer } = await import(require.resolve("vite"));
  const server = await createServer({
    root: FRONTEND,
    configFile: false,
    logLevel: "silent",
    appType: "custom",
    server: { middlewareMode: true, hmr: false, ws: false },
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    const [es, en] = await Promise.all([
      languageTexts(server, "es"),
      languageTexts(server, "en"),
    ]);
    // Texts with placeholders never show as they are; one-word texts also
    // show inside lists ("…covered with A, B"), longer ones whole.
    const only = (mine, theirs) =>
      [...theirs]
        .filter(
          (text) =>
            !mine.has(text) && !text.includes("{") && /\p{L}{3}/u.test(text),
        )
        .map((text) => ({ text, word: !/\s/.test(text) }));
    // This language's own texts, longest first: a shown text is searched for
    // one-word foreign texts once these are taken out of it.
    const own = (mine) =>
      [...mine]
        .filter((text) => text.length >= 3 && !text.includes("{"))
        .sort((a, b) => b.length - a.length);
    other = {
      en: { foreign: only(en, es), own: own(en) },
      es: { foreign: only(es, en), own: own(es) },
    };
  } finally {
    await server.close();
  }
});

// What the page shows: its text nodes and the placeholders, titles and
// labels a user sees or hears, each trimmed.
const shownTexts = (page) =>
  page.evaluate(() => {
    const found = new Set();
    const walker = document.createTreeWalker(
      document.body,
      NodeFilter.SHOW_TEXT,
    );
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim();
      if (text !== "" && node.parentElement?.closest("script, style") === null)
        found.add(text);
    }
    for (const element of document.querySelectorAll(
      "[placeholder], [title], [aria-label]",
    ))
      for (const name of ["placeholder", "title", "aria-label"]) {
        const value = element.getAttribute(name)?.trim();
        if (value) found.add(value);
      }
    return [...found];
  });

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The other language's texts among the shown ones, with where each showed.
function foreignIn(code, seen) {
  const { foreign: theirs, own } = other[code];
  const words = theirs
    .filter((entry) => entry.word)
    .map(({ text }) => ({
      text,
      pattern: new RegExp(`(^|[^\\p{L}])${escaped(text)}($|[^\\p{L}])`, "u"),
    }));
  const whole = new Set(
    theirs.filter((entry) => !entry.word).map((entry) => entry.text),
  );
  const found = [];
  for (const [shown, where] of seen) {
    if (whole.has(shown)) found.push(`“${shown}” (${where})`);
    let rest = shown;
    for (const text of own)
      if (rest.includes(text)) rest = rest.split(text).join("\u0000");
    for (const { text, pattern } of words)
      if (pattern.test(rest)) found.push(`“${text}” in “${shown}” (${where})`);
  }
  return found;
}

async function writeStore(app, name, value) {
  const loaded = await ipc(app, "plugin:store|load", {
    path: `config/${name}.json`,
    options: { autoSave: false, defaults: {} },
  });
  assert.equal(loaded.status, 200, JSON.stringify(loaded.body));
  const rid = loaded.body;
  assert.equal(
    (await ipc(app, "plugin:store|set", { rid, key: "data", value })).status,
    200,
  );
  assert.equal((await ipc(app, "plugin:store|save", { rid })).status, 200);
}

for (const code of ["en", "es"]) {
  describe(`the interface in ${code === "en" ? "English" : "Spanish"}`, () => {
    let app;
    let page;
    const seen = new Map();
    const look = async (where) => {
      for (const text of await shownTexts(page))
        if (!seen.has(text)) seen.set(text, where);
    };

    withAppAndBrowser(
      async (started) => {
        ({ app, page } = started);
        await writeStore(app, "app.config", { version: 1, language: code });
        await page.setViewportSize({ width: 420, height: 720 });
        await page.goto(app.mainUrl);
      },
      { firstStart: true },
    );

    after(() => mkdirSync(RESULTS, { recursive: true }));

    it("shows no text of the other language in the welcome flow and the popover", async () => {
      const step = (name) =>
        page.waitForSelector(`[data-view="onboarding"][data-step="${name}"]`, {
          timeout: WAIT_MS,
        });
      const primary = () => page.locator("[data-primary]");
      await page.waitForSelector(`html[lang="${code}"]`, {
        state: "attached",
        timeout: WAIT_MS,
      });

      await step("terms");
      await look("terms");
      await page
        .locator(".onboarding-body > section > .onboarding-check input")
        .check();
      await primary().click();
      await step("appearance");
      await look("appearance");
      await primary().click();
      await step("persona");
      await page.locator('[data-persona="business"]').click();
      for (const box of await page.locator(".onboarding-interests input").all())
        await box.check();
      await look("persona");
      await primary().click();
      await step("reco");
      await page.waitForSelector("[data-covered]", { timeout: WAIT_MS });
      await look("recommendations");
      await page.screenshot({
        path: join(RESULTS, `languages-${code}-recommendations.png`),
      });
      await primary().click();
      await step("wrapup");
      await look("wrap-up");
      await primary().click();

      const tour = page.locator(".tour");
      await tour.waitFor({ timeout: WAIT_MS });
      while ((await tour.count()) > 0) {
        await look(`tour ${await tour.getAttribute("data-tour-step")}`);
        await page.locator("[data-tour-next]").click();
      }

      // Every tab of the shown space, then the widgets whose texts were reported.
      const TAB = '[data-view="popover"] [role=tab]:not(.space-button)';
      const tabs = page.locator(TAB);
      for (let index = 0; index < (await tabs.count()); index++) {
        await tabs.nth(index).click();
        await page.waitForFunction(
          ([selector, at]) =>
            document
              .querySelectorAll(selector)
              [at]?.getAttribute("aria-selected") === "true",
          [TAB, index],
          { timeout: WAIT_MS },
        );
        await look(`tab ${index + 1}`);
      }
      await gotoWidget(app, page, "checklists", { ready: "select" });
      await look("checklists");
      await page.screenshot({
        path: join(RESULTS, `languages-${code}-popover.png`),
      });

      assert.deepEqual(
        foreignIn(code, seen),
        [],
        `texts of the other language in the ${code} interface`,
      );
    });
  });
}
