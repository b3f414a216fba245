// The popover's commands against the real back end: the window model changes
// as they say, and the page hears when the popover comes and goes.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, pause, withAppAndBrowser } from "./harness.mjs";

describe("popover commands", () => {
  let app;
  let browser;
  let page;

  async function ok(command, args = {}) {
    const answer = await ipc(app, command, args);
    assert.deepEqual(answer, { status: 200, body: null }, `${command}: ${JSON.stringify(answer)}`);
  }

  async function query(op) {
    const answer = await ipc(app, `plugin:window|${op}`, {});
    assert.equal(answer.status, 200, `${op}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  }

  async function pageSays(text) {
    await page.waitForSelector(`[data-view="popover"][data-on-screen="${text}"]`, { state: "attached", timeout: WAIT_MS });
  }

  withAppAndBrowser(async (started) => {
    ({ app, browser, page } = started);
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"][data-following="1"]', { state: "attached", timeout: WAIT_MS });
  });

  it("park_popover puts the popover away and the page hears popover-hidden", async () => {
    // Taskbar mode is on without a setting: the popover is minimised, not hidden.
    await ok("park_popover");
    assert.equal(await query("is_minimized"), true);
    await pageSays("hidden");
    await ok("set_taskbar_mode", { enabled: false });
    assert.equal(await query("is_minimized"), false);
    assert.equal(await query("is_visible"), false);
  });

  it("popover_action shows the popover and sends the action's event", async () => {
    await ok("popover_action", { action: "goto-widget", id: "notes" });
    assert.equal(await query("is_visible"), true);
    assert.equal(await query("is_focused"), true);
    await pageSays("shown");
  });

  it("popover_action with an unlisted action changes nothing", async () => {
    await ok("park_popover");
    await pageSays("hidden");
    await ok("popover_action", { action: "Goto-widget", id: null });
    assert.equal(await query("is_visible"), false);
  });

  it("dock commands lay the popover out at the right edge and back", async () => {
    // One 1920 × 1080 headless monitor at scale 1.
    await ok("dock_right_edge");
    await pageSays("shown");
    assert.equal(await query("is_visible"), true);
    assert.deepEqual(await query("inner_size"), { width: 128, height: 1064 });
    assert.deepEqual(await query("outer_position"), { x: 1784, y: 8 });

    await ok("set_dock_collapsed", { collapsed: true });
    assert.deepEqual(await query("inner_size"), { width: 46, height: 1064 });
    assert.deepEqual(await query("outer_position"), { x: 1866, y: 8 });
    await ok("set_dock_body", { shown: true });
    assert.deepEqual(await query("inner_size"), { width: 406, height: 1064 });

    await ok("undock_popover");
    assert.deepEqual(await query("inner_size"), { width: 360, height: 480 });
    // Without a tray anchor: centred, 8 px above the bottom of the monitor.
    assert.deepEqual(await query("outer_position"), { x: 780, y: 592 });
  });

  it("a rail menu opens in its own window, fits, and closes on a pick", async () => {
    const entries = JSON.stringify([{ key: "sort", label: "Ordenar" }, "separator", { key: "remove", label: "Quitar" }]);
    const opened = await ipc(app, "open_rail_menu", { entries, right: 0, top: 40, theme: "dark" });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    const deadline = Date.now() + WAIT_MS;
    while (!app.windows.has("rail-menu") && Date.now() < deadline) await pause(50);
    const url = app.windows.get("rail-menu");
    assert.ok(url, "the rail-menu window was created");
    const token = new URL(url).hash.slice(1);
    const asMenu = (op) => ipc(app, `plugin:window|${op}`, {}, { token }).then((answer) => answer.body);

    const menuPage = await browser.context.newPage();
    try {
      await menuPage.goto(url);
      await menuPage.waitForSelector(`[data-view="rail-menu"][data-menu-id="${opened.body}"]`, { timeout: WAIT_MS });
      while ((await asMenu("is_visible")) !== true && Date.now() < deadline) await pause(50);
      assert.equal(await asMenu("is_visible"), true);
      assert.equal(await menuPage.evaluate(() => document.documentElement.dataset.theme), "dark");
      const size = await asMenu("inner_size");
      assert.ok(size.width > 0 && size.height > 0, JSON.stringify(size));

      await menuPage.click('[data-key="remove"]');
      while ((await asMenu("is_visible")) !== false && Date.now() < deadline) await pause(50);
      assert.equal(await asMenu("is_visible"), false);
      // The request stays until the next menu.
      const taken = await ipc(app, "take_rail_menu");
      assert.deepEqual(taken.body, { id: opened.body, entries, theme: "dark" });
    } finally {
      await menuPage.close();
    }
  });

  it("refuses a mistyped key before anything changes", async () => {
    const answer = await ipc(app, "set_docked", { docked: "yes" });
    assert.equal(answer.status, 400);
    assert.match(answer.body, /invalid args `docked` for command `set_docked`/);
  });
});
