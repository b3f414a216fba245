// Floating windows, sticky notes and overlays against the real back end: a
// countdown float opened from its widget, dragged and found where it was
// after a restart; a note stuck to the desktop, typed into, and read again
// after a restart; an overlay closed from its own page.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import {
  WAIT_MS,
  ipc,
  launchBrowser,
  pause,
  readStoreFile,
  startApp,
  windowUrl,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
// Where the headless desktop ends a drag the page starts (physical pixels).
const DROP = { x: 640, y: 360 };
const env = { TROVANE_DRAG_TO: `${DROP.x},${DROP.y}`, TROVANE_COMPOSITING: "1" };

async function waitFor(read, ready, what) {
  const deadline = Date.now() + WAIT_MS;
  let value = await read();
  while (!ready(value)) {
    if (Date.now() > deadline)
      throw new Error(`${what}: still ${JSON.stringify(value)}`);
    await pause(100);
    value = await read();
  }
  return value;
}

describe("floating windows and sticky notes", () => {
  let app;
  let browser;
  let noteId;

  before(async () => {
    [app, browser] = await Promise.all([startApp({ env }), launchBrowser()]);
    mkdirSync(RESULTS, { recursive: true });
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  // The shell listens from its first render on; asked again until it went there.
  async function gotoWidget(page, id, body) {
    await page.waitForSelector('[data-view="popover"] [role=tab]', {
      timeout: WAIT_MS,
    });
    const widget = page.locator(`section[data-widget-id="${id}"]`);
    await waitFor(
      async () => {
        await ipc(app, "plugin:event|emit", {
          event: "trovane:goto-widget",
          payload: { id },
        });
        return widget.locator(body).count();
      },
      (count) => count > 0,
      `the popover showed ${id}`,
    );
    return widget;
  }

  // The pages of the floats, notes and overlays asked for nothing their
  // windows may not have.
  async function askedNothingRefused() {
    const logs = (await ipc(app, "read_recent_logs")).body;
    assert.doesNotMatch(logs, /not allowed by ACL/);
  }

  // A call as window `label`'s page makes it, with that window's token.
  async function tokenOf(label) {
    const token = new URL(await windowUrl(app, label)).hash.slice(1);
    return (command, args) => ipc(app, command, args, { token });
  }

  async function openPage(url, width, height) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    await page.goto(url);
    return page;
  }

  it("opens a countdown float from its widget and remembers where it was dragged", async () => {
    const main = browser.page;
    await main.setViewportSize({ width: 360, height: 480 });
    await main.goto(app.mainUrl);
    const widget = await gotoWidget(main, "countdown", ".countdown-panel");
    await widget.locator(".countdown-panel details > summary").click();
    await widget.locator(".countdown-quick button").first().click();
    await widget.locator("details .countdown-form button[type=submit]").click();

    const float = await openPage(
      await windowUrl(app, "float-countdown:1"),
      210,
      108,
    );
    await float
      .locator('[data-testid="countdown-left"]')
      .waitFor({ timeout: WAIT_MS });
    assert.match(
      await float.locator('[data-testid="countdown-left"]').innerText(),
      /^0:0[45]:\d\d$/,
    );
    await float.screenshot({ path: join(RESULTS, "float-countdown.png") });

    // The user drags it by its header; the page reports where it came to rest.
    await float.locator(".float-header").hover();
    await float.mouse.down();
    await float.mouse.up();
    const stored = await readStoreFile(
      app,
      "floats",
      (value) => value?.data?.open?.["float-countdown:1"]?.x === DROP.x,
    );
    assert.deepEqual(
      {
        x: stored?.data?.open?.["float-countdown:1"]?.x,
        y: stored?.data?.open?.["float-countdown:1"]?.y,
      },
      DROP,
      JSON.stringify(stored),
    );

    // Its token changes its own float, never another's.
    const other = await ipc(app, "open_float", {
      moduleId: "countdown",
      id: "7",
      payload: { target: Date.now() + 600_000 },
    });
    assert.equal(other.status, 200, JSON.stringify(other));
    const asFloat = await tokenOf("float-countdown:1");
    assert.deepEqual(
      await asFloat("update_float", {
        label: "float-countdown:7",
        payload: { target: 1 },
        x: 0,
        y: 0,
      }),
      { status: 400, body: "window `float-countdown:7` not allowed by ACL" },
    );
    const kept = (await ipc(app, "float_list")).body.find(
      (record) => record.label === "float-countdown:7",
    );
    assert.deepEqual(kept?.payload, other.body.payload);
    assert.equal(
      (await ipc(app, "close_float", { label: "float-countdown:7" })).body,
      true,
    );
    await float.close();
  });

  it("sticks a note to the desktop and keeps what was typed in it", async () => {
    const main = browser.page;
    const widget = await gotoWidget(main, "note", ".note-panel");
    await widget.locator(".note-add").click();
    await widget.locator(".note-text").fill("Comprar pan");
    const notes = await readStoreFile(app, "note.data", (value) =>
      value?.data?.tabs?.some((tab) => tab.text === "Comprar pan"),
    );
    noteId = notes.data.tabs.find((tab) => tab.text === "Comprar pan").id;
    await widget.locator(".note-actions button").first().click();

    const sticky = await openPage(
      await windowUrl(app, `sticky-note-${noteId}`),
      240,
      220,
    );
    const text = sticky.locator(".sticky-text");
    await text.waitFor({ timeout: WAIT_MS });
    assert.equal(await text.inputValue(), "Comprar pan");
    await text.click();
    await text.press("End");
    await text.type("\ny leche");
    await readStoreFile(app, "note.data", (value) =>
      value?.data?.tabs?.some((tab) => tab.text === "Comprar pan\ny leche"),
    );
    // The panel's paper picker colours the note, and its sticky follows.
    await widget.locator(".note-chip").click();
    await widget
      .locator("[role=radio].note-paper-blue")
      .waitFor({ timeout: WAIT_MS });
    await main.screenshot({ path: join(RESULTS, "note-colors.png") });
    await widget.locator("[role=radio].note-paper-blue").click();
    await readStoreFile(app, "note.data", (value) =>
      value?.data?.tabs?.some(
        (tab) => tab.id === noteId && tab.color === "blue",
      ),
    );
    await sticky.locator("main.note-paper-blue").waitFor({ timeout: WAIT_MS });
    await sticky.screenshot({ path: join(RESULTS, "sticky-note.png") });
    const stickies = await readStoreFile(
      app,
      "note.stickies",
      (value) => value?.data?.open?.[noteId] !== undefined,
    );
    assert.ok(stickies?.data?.open?.[noteId], JSON.stringify(stickies));

    await askedNothingRefused();
    // Its token reaches its own stores and window, not another's.
    const token = new URL(
      await windowUrl(app, `sticky-note-${noteId}`),
    ).hash.slice(1);
    const asNote = (command, args) => ipc(app, command, args, { token });
    assert.equal(
      (await asNote("plugin:store|load", { path: "config/note.data.json" }))
        .status,
      200,
    );
    assert.deepEqual(
      await asNote("plugin:store|load", { path: "config/actions.json" }),
      {
        status: 400,
        body: "store `config/actions.json` not allowed by ACL",
      },
    );
    assert.deepEqual(await asNote("plugin:window|hide", { label: "main" }), {
      status: 400,
      body: "window `main` not allowed by ACL",
    });
    assert.equal((await asNote("plugin:window|is_visible", {})).status, 200);
    await sticky.close();
  });

  it("spreads an overlay over the monitor and closes it from its page", async () => {
    const opened = await ipc(app, "set_widget_overlay", {
      id: "dino",
      on: true,
      monitor: "primary",
    });
    assert.deepEqual(opened, { status: 200, body: true });
    const overlay = await openPage(
      await windowUrl(app, "overlay-dino"),
      640,
      360,
    );
    // Its token closes its own overlay only, and opens none.
    assert.deepEqual(
      await ipc(app, "set_widget_overlay", { id: "snake", on: true }),
      { status: 200, body: true },
    );
    const asOverlay = await tokenOf("overlay-dino");
    for (const [args, label] of [
      [{ id: "snake", on: false }, "overlay-snake"],
      [{ id: "paint", on: true }, "overlay-paint"],
    ])
      assert.deepEqual(await asOverlay("set_widget_overlay", args), {
        status: 400,
        body: `window \`${label}\` not allowed by ACL`,
      });
    for (const [id, open] of [
      ["snake", true],
      ["paint", false],
    ])
      assert.equal(
        (await ipc(app, "is_widget_overlay", { id })).body,
        open,
        id,
      );
    assert.equal(
      (await ipc(app, "set_widget_overlay", { id: "snake", on: false })).body,
      false,
    );
    const exit = overlay.locator(".overlay-exit");
    await exit.waitFor({ timeout: WAIT_MS });
    await overlay.screenshot({ path: join(RESULTS, "overlay-waiting.png") });
    await exit.click();
    await waitFor(
      () =>
        ipc(app, "is_widget_overlay", { id: "dino" }).then(
          (answer) => answer.body,
        ),
      (open) => open === false,
      "the overlay's window",
    );
    await askedNothingRefused();
    await overlay.close();
  });

  it("brings the float back where it was and the note with its text after a restart", async () => {
    await app.stop({ keepFolders: true });
    app = await startApp({ folders: app.folders, env });
    const main = browser.page;
    await main.goto(app.mainUrl);
    await main.waitForSelector('[data-view="popover"] [role=tab]', {
      timeout: WAIT_MS,
    });

    await windowUrl(app, "float-countdown:1");
    const position = await waitFor(
      () =>
        ipc(app, "plugin:window|outer_position", {
          label: "float-countdown:1",
        }).then((answer) => answer.body),
      (value) => value?.x === DROP.x && value?.y === DROP.y,
      "the float's position",
    );
    assert.deepEqual(position, DROP);
    const float = await openPage(
      await windowUrl(app, "float-countdown:1"),
      210,
      108,
    );
    await float
      .locator('[data-testid="countdown-left"]')
      .waitFor({ timeout: WAIT_MS });
    await float.screenshot({ path: join(RESULTS, "float-restored.png") });
    await float.close();

    const sticky = await openPage(
      await windowUrl(app, `sticky-note-${noteId}`),
      240,
      220,
    );
    const text = sticky.locator(".sticky-text");
    await text.waitFor({ timeout: WAIT_MS });
    assert.equal(await text.inputValue(), "Comprar pan\ny leche");
    await sticky.screenshot({
      path: join(RESULTS, "sticky-note-restored.png"),
    });
    await sticky.close();
  });
});
