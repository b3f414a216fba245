// The page's boot in a real browser: only the text chunks of the saved
// language (and English, which its texts fall back to) are fetched, no frame key ever reaches the screen while they load, a
// switch of language loads the new table, and the host listeners the boot
// registers are one per event.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const TABLE_CHUNK = /\/assets\/(es|en|pt|fr|de|ja)-[\w-]+\.js$/;

// Every text the root element showed, from the first mutation on, so a key
// shown for a single frame is caught too.
const RECORD_TEXTS = () => {
  window.__shownTexts = [];
  new MutationObserver(() => {
    const root = document.getElementById("root");
    if (root) window.__shownTexts.push(root.innerText);
  }).observe(document, { subtree: true, childList: true, characterData: true });
};

// The frame tables' namespaces; a key of one on screen means no table held it.
const NAMESPACES = [
  "common", "runtimeError", "appCrash", "crash", "app", "tabs", "tabTips", "spaces", "schedule", "privateSession",
  "widgetWindow", "widgetInfo", "profiles", "settings", "catalog", "command", "shortcuts", "deeplink", "onboarding",
  "tour", "coach", "apoyo", "about", "notices",
];
const RAW_KEY = new RegExp(`(^|\\s)(${NAMESPACES.join("|")})\\.[A-Za-z][\\w.-]*`);

async function writeAppConfig(app, value) {
  const loaded = await ipc(app, "plugin:store|load", { path: "config/app.config.json", options: { autoSave: false, defaults: {} } });
  assert.equal(loaded.status, 200, JSON.stringify(loaded.body));
  const rid = loaded.body;
  assert.equal((await ipc(app, "plugin:store|set", { rid, key: "data", value })).status, 200);
  assert.equal((await ipc(app, "plugin:store|save", { rid })).status, 200);
}

describe("page boot", () => {
  let app;
  let page;
  const tables = [];
  const listens = [];

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 360, height: 480 });
    await page.addInitScript(RECORD_TEXTS);
    page.on("request", (request) => {
      const table = TABLE_CHUNK.exec(new URL(request.url()).pathname);
      if (table) tables.push(table[1]);
      if (request.url().endsWith("/ipc/plugin%3Aevent%7Clisten") || request.url().endsWith("/ipc/plugin:event|listen"))
        listens.push(JSON.parse(request.postData() ?? "{}"));
    });
  });

  it("loads only the saved language and English, and shows no key meanwhile", async () => {
    await writeAppConfig(app, { version: 1, language: "ja" });
    await page.goto(app.mainUrl);
    await page.waitForSelector('html[lang="ja"] [data-view="popover"] .tabs [role=tab]', { timeout: WAIT_MS });
    // English holds every text Spanish does: the chain's Spanish end is never reached.
    assert.deepEqual([...tables].sort(), ["en", "ja"]);
    assert.equal(await page.locator('[data-tab="calendar"] .tab-label').textContent(), "カレンダー");
    const shown = await page.evaluate(() => window.__shownTexts);
    assert.ok(shown.length > 0);
    assert.deepEqual(
      shown.filter((text) => RAW_KEY.test(text)),
      [],
    );
    mkdirSync(RESULTS, { recursive: true });
    await page.screenshot({ path: join(RESULTS, "boot-japanese.png") });
  });

  it("registers each event of the boot with the host once", async () => {
    const keys = listens.map((body) => `${body.event} ${JSON.stringify(body.target ?? null)}`);
    assert.ok(keys.length > 0);
    assert.deepEqual(
      keys.filter((key, index) => keys.indexOf(key) !== index),
      [],
    );
  });

  it("a language switch loads the new table and never shows a key", async () => {
    tables.length = 0;
    await page.evaluate(() => (window.__shownTexts = []));
    await writeAppConfig(app, { version: 1, language: "de" });
    await page.waitForSelector('html[lang="de"]', { state: "attached", timeout: WAIT_MS });
    assert.equal(await page.locator('[data-tab="calendar"] .tab-label').textContent(), "Kalender");
    // English is loaded already.
    assert.deepEqual(tables, ["de"]);
    const shown = await page.evaluate(() => window.__shownTexts);
    assert.deepEqual(
      shown.filter((text) => RAW_KEY.test(text)),
      [],
    );
    await page.screenshot({ path: join(RESULTS, "boot-german.png") });
  });
});
