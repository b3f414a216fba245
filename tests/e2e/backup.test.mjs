// Widget data backups against the real back end: a widget's store exported
// from its menu into Downloads with no dialog (a second export the same day
// beside the first under the next free name), then imported from the file
// into a fresh profile after the confirmation; a foreign and a corrupt file
// are refused.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import { WAIT_MS, readStoreFile, startApp, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const HOME = mkdtempSync(join(tmpdir(), "trovane-e2e-home-"));
const DOWNLOADS = join(HOME, "Downloads");
const TODO = { version: 1, items: [{ id: "a1", text: "Comprar pan", done: false }] };

describe("widget data backups", () => {
  let app;
  let browser;
  let page;

  withAppAndBrowser(
    async (started) => {
      ({ app, browser, page } = started);
      await page.setViewportSize({ width: 360, height: 480 });
      await page.goto(app.mainUrl);
      await page.locator('button[role=tab][data-tab="quick"]').click();
      await page.waitForSelector('section[data-widget-id="todo"]', { timeout: WAIT_MS });
      await seedStore(page, "config/todo.data.json", TODO);
    },
    { env: { HOME } },
  );
  after(() => rmSync(HOME, { recursive: true, force: true }));

  // Writes a store file as a window's store client does.
  function seedStore(target, path, data) {
    return target.evaluate(
      async ({ path, data }) => {
        const token = location.hash.slice(1);
        const call = async (command, args) => {
          const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
            method: "POST",
            headers: { "Content-Type": "application/json", "X-Trovane-Token": token },
            body: JSON.stringify(args),
          });
          if (response.status !== 200) throw new Error(`${command}: ${await response.text()}`);
          return JSON.parse(await response.text());
        };
        const rid = await call("plugin:store|load", { path, options: { autoSave: false, defaults: {} } });
        await call("plugin:store|set", { rid, key: "data", value: data });
        await call("plugin:store|save", { rid });
        await call("plugin:resources|close", { rid });
      },
      { path, data },
    );
  }

  async function pickDataEntry(target, key) {
    await target.locator('[data-widget-menu="todo"]').click();
    await target.locator('[data-menu-key="data"]').click();
    await target.locator(`[data-menu-key="${key}"]`).click();
  }

  // The toast's text once it differs from `previous`.
  async function nextToast(target, previous = null) {
    const toast = target.locator("[data-toast] span").first();
    const deadline = Date.now() + WAIT_MS;
    for (;;) {
      await toast.waitFor({ timeout: WAIT_MS });
      const text = await toast.innerText();
      if (text !== previous) return text;
      if (Date.now() > deadline) throw new Error(`the toast still reads ${text}`);
      await target.waitForFunction((old) => document.querySelector("[data-toast] span")?.textContent !== old, previous, { timeout: WAIT_MS });
    }
  }

  // The page's local date, the one the file is named after.
  const today = (target) =>
    target.evaluate(() => {
      const now = new Date();
      return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
    });

  it("exports the widget's data to Downloads, and a second export the same day beside the first", async (t) => {
    const day = await today(page);
    await pickDataEntry(page, "data-export");
    const first = await nextToast(page);
    mkdirSync(RESULTS, { recursive: true });
    await page.screenshot({ path: join(RESULTS, "backup-export.png") });
    await page.locator("[data-toast] .icon-button").click();
    await pickDataEntry(page, "data-export");
    const second = await nextToast(page);
    if ((await today(page)) !== day) return t.skip("the day changed between the exports");

    const names = [`trovane-todo-${day}.json`, `trovane-todo-${day} (1).json`];
    // The toasts name the files written.
    assert.ok(first.includes(join(DOWNLOADS, names[0])), first);
    assert.ok(second.includes(join(DOWNLOADS, names[1])), second);
    assert.deepEqual(readdirSync(DOWNLOADS).sort(), [...names].sort());
    for (const name of names) {
      const text = readFileSync(join(DOWNLOADS, name), "utf8");
      assert.ok(text.endsWith("}\n"));
      const bundle = JSON.parse(text);
      assert.equal(bundle.kind, "quorvantel-trovane-widget-data");
      assert.equal(bundle.version, 1);
      assert.equal(bundle.widget, "todo");
      assert.deepEqual(bundle.files, { "todo.data": TODO });
    }
  });

  it("imports the file into a fresh profile after the confirmation; foreign and corrupt files are refused", async () => {
    const [backup] = readdirSync(DOWNLOADS).map((name) => join(DOWNLOADS, name));
    const foreign = join(HOME, "foreign.json");
    const corrupt = join(HOME, "corrupt.json");
    const other = JSON.parse(readFileSync(backup, "utf8"));
    writeFileSync(foreign, JSON.stringify({ ...other, files: { ...other.files, "notes.data": {} } }));
    writeFileSync(corrupt, "{ not json");

    // The headless desktop's open dialog answers these files, one per import, in order.
    const fresh = await startApp({ env: { HOME, TROVANE_DIALOG_ANSWERS: [foreign, corrupt, backup].join("\n") } });
    const view = await browser.context.newPage();
    try {
      await view.setViewportSize({ width: 360, height: 480 });
      await view.goto(fresh.mainUrl);
      await view.locator('button[role=tab][data-tab="quick"]').click();
      await view.waitForSelector('section[data-widget-id="todo"]', { timeout: WAIT_MS });

      await pickDataEntry(view, "data-import");
      const refused = await nextToast(view);
      assert.match(refused, /notes\.data/);
      await pickDataEntry(view, "data-import");
      assert.notEqual(await nextToast(view, refused), refused);
      await view.locator("[data-toast] .icon-button").click();

      await pickDataEntry(view, "data-import");
      const dialog = view.locator('[data-import-dialog="todo"]');
      await dialog.waitFor({ timeout: WAIT_MS });
      assert.match(await dialog.innerText(), /todo\.data/);
      await view.screenshot({ path: join(RESULTS, "backup-import-confirm.png") });
      await view.locator("[data-import-confirm]").click();
      const done = await nextToast(view);
      await view.screenshot({ path: join(RESULTS, "backup-import-done.png") });
      assert.match(done, /1/);

      const stored = await readStoreFile(fresh, "todo.data", (value) => value?.data !== undefined);
      assert.deepEqual(stored, { data: TODO });
    } finally {
      await view.close();
      await fresh.stop();
    }
  });
});
