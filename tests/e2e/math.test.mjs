// The Math widget in the popover against the real back end: a formula typed
// into the grid shows its result, the book is kept across a reload, and undo
// goes back through the widget's own history.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { WAIT_MS, readStoreFile, windowUrl, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

describe("math widget", () => {
  let app;
  let browser;
  let page;

  const cell = (id) => page.locator(`section[data-widget-id="calc"] [data-cell="${id}"]`);

  async function shows(id, text) {
    await page.waitForFunction(
      ([selector, expected]) => document.querySelector(selector)?.textContent === expected,
      [`section[data-widget-id="calc"] [data-cell="${id}"]`, text],
      { timeout: WAIT_MS },
    );
  }

  async function typeInto(id, text) {
    await cell(id).click();
    await page.keyboard.type(text);
    await page.keyboard.press("Enter");
  }

  // A new page load each time: the same address again would only move to its hash.
  async function openWidget({ reload = false } = {}) {
    if (reload) await page.reload();
    else await page.goto(app.mainUrl);
    await page.locator('button[role=tab][data-tab="math"]').click();
    await page.waitForSelector('section[data-widget-id="calc"] [data-calc="grid"]', { timeout: WAIT_MS });
  }

  const storedCells = (value) => value?.data?.sheets?.[0]?.cells ?? {};

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.setViewportSize({ width: 360, height: 640 });
    await openWidget();
  });

  it("shows a formula's result in its cell and the error of a broken one beside it", async () => {
    await typeInto("A1", "2");
    await typeInto("A2", "=A1*21");
    await shows("A2", "42");
    await typeInto("B1", "=2^3");
    await shows("B1", "#ERR");
    await cell("B1").click();
    const message = await page.locator('section[data-widget-id="calc"] [data-calc="message"]').textContent();
    assert.match(message, /«\^3»/);
    await shows("A2", "42");
  });

  it("keeps the book across a reload", async () => {
    const stored = await readStoreFile(app, "calc.data", (value) => storedCells(value).B1 === "=2^3");
    assert.deepEqual(storedCells(stored), { A1: "2", A2: "=A1*21", B1: "=2^3" });
    await page.evaluate(() => (window.__beforeReload = true));
    await openWidget({ reload: true });
    assert.equal(await page.evaluate(() => window.__beforeReload), undefined);
    await shows("A2", "42");
    await shows("B1", "#ERR");
  });

  it("undoes and redoes an edit through its own history", async () => {
    // The reload started the history afresh: this edit is its only step.
    await typeInto("A1", "3");
    await shows("A2", "63");
    await page.locator('section[data-widget-id="calc"] [data-calc="undo"]').click();
    await shows("A1", "2");
    await shows("A2", "42");
    mkdirSync(RESULTS, { recursive: true });
    await page.screenshot({ path: join(RESULTS, "math-widget.png") });
    await page.locator('section[data-widget-id="calc"] [data-calc="redo"]').click();
    await shows("A2", "63");
    const stored = await readStoreFile(app, "calc.data", (value) => storedCells(value).A1 === "3");
    assert.equal(storedCells(stored).A1, "3");
  });

  it("undoes from the widget menu through the same history", async () => {
    const menuItem = (name) => page.getByRole("menuitem", { name, exact: true });
    await page.locator('section[data-widget-id="calc"] .widget-head').click({ button: "right" });
    await menuItem("Undo").click();
    await shows("A1", "2");
    await shows("A2", "42");
    await page.locator('section[data-widget-id="calc"] .widget-head').click({ button: "right" });
    await menuItem("Redo").click();
    await shows("A2", "63");
  });

  it("replaces the sheet with a CSV file dropped on it", async () => {
    await page.evaluate(() => {
      const panel = document.querySelector('section[data-widget-id="calc"] [data-calc-panel]');
      const data = new DataTransfer();
      data.items.add(new File(["name,total\nrent,=2*600\n"], "budget.CSV", { type: "text/csv" }));
      for (const type of ["dragenter", "dragover", "drop"]) panel.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
    });
    await shows("B2", "1200");
    await shows("A1", "name");
    await shows("A2", "rent");
    const stored = await readStoreFile(app, "calc.data", (value) => storedCells(value).B2 === "=2*600");
    assert.deepEqual(storedCells(stored), { A1: "name", B1: "total", A2: "rent", B2: "=2*600" });
  });

  it("shows the same book in the widget's own window", async () => {
    await page.locator('[data-widget-menu="calc"]').click();
    await page.locator('[data-menu-key="view"]').click();
    await page.locator('[data-menu-key="window"]').click();
    const view = await browser.context.newPage();
    try {
      await view.setViewportSize({ width: 620, height: 560 });
      await view.goto(await windowUrl(app, "widget-calc"));
      await view.waitForFunction(() => document.querySelector('[data-view="widget"] [data-cell="B2"]')?.textContent === "1200", null, { timeout: WAIT_MS });
      await view.screenshot({ path: join(RESULTS, "math-window.png") });
    } finally {
      await view.close();
    }
  });
});
