// The launcher and the actions widget against the real back end: a fixture
// desktop application (a script that writes a marker file) starts from its
// tile, the companion's action runs the installed companion, a script tile
// and a request tile run from the actions panel (the request against a
// local server), the runner's time-out and the scripts switch hold in the
// back end, and the timer and keep-awake tiles start their holds.
import assert from "node:assert/strict";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { WAIT_MS, ipc, launchBrowser, pause, startApp } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

async function until(what, check) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`never: ${what}`);
    await pause(100);
  }
}

function writeScript(file, body) {
  writeFileSync(file, `#!/bin/sh\n${body}\n`);
  chmodSync(file, 0o755);
}

describe("launcher and actions", () => {
  let app;
  let browser;
  let page;
  let appDir;
  let server;
  let port;
  const requests = [];
  const fixture = mkdtempSync(join(tmpdir(), "trovane-e2e-apps-"));
  const marker = join(fixture, "launched.txt");
  const entry = join(
    fixture,
    "data",
    "applications",
    "trovane-fixture.desktop",
  );

  async function ok(command, args = {}) {
    const answer = await ipc(app, command, args);
    assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer)}`);
    return answer.body;
  }

  function writeStore(name, data) {
    mkdirSync(join(appDir, "config"), { recursive: true });
    writeFileSync(
      join(appDir, "config", `${name}.json`),
      JSON.stringify({ data }),
    );
  }

  before(async () => {
    mkdirSync(join(fixture, "data", "applications"), { recursive: true });
    writeScript(join(fixture, "fixture-app"), `echo "$@" > "${marker}"`);
    writeFileSync(
      entry,
      `[Desktop Entry]\nType=Application\nName=Trovane Fixture\nName[es]=Trovane de prueba\nExec="${join(fixture, "fixture-app")}" started %U\n`,
    );
    writeScript(join(fixture, "glimpsel"), 'echo "text on screen: $*"');
    writeFileSync(
      join(fixture, "data", "applications", "com.quorvantel.glimpsel.desktop"),
      `[Desktop Entry]\nType=Application\nName=Quorvantel Glimpsel\nExec=${join(fixture, "glimpsel")}\n`,
    );
    server = createServer((request, response) => {
      requests.push({ method: request.method, url: request.url });
      response.writeHead(204).end();
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    port = server.address().port;

    [app, browser] = await Promise.all([
      startApp({
        env: {
          XDG_DATA_HOME: join(fixture, "data"),
          XDG_DATA_DIRS: join(fixture, "none"),
        },
      }),
      launchBrowser(),
    ]);
    page = browser.page;
    await page.setViewportSize({ width: 420, height: 900 });
    appDir = await ok("plugin:path|resolve_directory", {
      directory: "AppData",
    });
    writeStore("launcher.config", {
      version: 1,
      enabled: {},
      order: [],
      labels: {},
      custom: [{ id: `custom:${entry}`, name: "Trovane Fixture", path: entry }],
    });
    writeStore("actions", {
      version: 1,
      allowScripts: true,
      keepOutput: true,
      actions: [
        {
          id: "a-script",
          kind: "script",
          label: "Echo",
          icon: "terminal",
          program: "/bin/sh",
          args: ["-c", "echo from-script; echo oops >&2; exit 3"],
          confirm: true,
        },
        {
          id: "a-http",
          kind: "http",
          label: "Hook",
          icon: "webhook",
          method: "POST",
          url: `http://127.0.0.1:${port}/hook/{{env}}`,
          headers: [],
          auth: { type: "none" },
        },
      ],
    });
    await page.goto(app.mainUrl);
    await gotoWidget("launcher", '[data-launcher-tile="timer"]');
  });

  // The shell listens from its first render on; retry until it went there.
  async function gotoWidget(id, selector) {
    await page.waitForSelector('[data-view="popover"] [role=tab]', { timeout: WAIT_MS });
    await until(`the popover showed ${id}`, async () => {
      await ipc(app, "plugin:event|emit", { event: "trovane:goto-widget", payload: { id } });
      return page.locator(selector).first().isVisible();
    });
  }

  after(async () => {
    await browser?.close();
    await app?.stop();
    server?.close();
    rmSync(fixture, { recursive: true, force: true });
  });

  it("starts the fixture application from its tile", async () => {
    const tile = page.locator(`[data-launcher-tile="custom:${entry}"]`);
    await tile.waitFor({ timeout: WAIT_MS });
    await until(
      "the statuses were read",
      async () =>
        (await tile.getAttribute("data-missing")) === null &&
        (await page
          .locator('[data-launcher-tile="glimpsel"]:not([data-missing])')
          .count()) === 1,
    );
    mkdirSync(RESULTS, { recursive: true });
    await page
      .locator(".launcher")
      .screenshot({ path: join(RESULTS, "launcher-grid.png") });
    await tile.click();
    await until("the fixture application wrote its marker", () =>
      existsSync(marker),
    );
    assert.equal(readFileSync(marker, "utf8"), "started\n");
    const status = await ok("app_status", {
      app: { name: "Trovane Fixture", bundleId: null, path: null },
    });
    assert.equal(status.installed, true, "found by its name among the entries");
    const inspected = await ok("inspect_app", { path: entry });
    assert.deepEqual(inspected, {
      name: "Trovane Fixture",
      bundleId: null,
      icon: null,
      path: entry,
    });
  });

  it("runs the companion's action and refuses unknown ones", async () => {
    assert.equal(
      await ok("run_companion_action", {
        bundleId: "com.quorvantel.glimpsel",
        action: "ocr",
      }),
      "text on screen: capture --ocr\n",
    );
    const unknown = await ipc(app, "run_companion_action", {
      bundleId: "com.quorvantel.glimpsel",
      action: "OCR",
    });
    assert.deepEqual(
      [unknown.status, unknown.body],
      [400, "«Quorvantel Glimpsel» no tiene la acción «OCR»"],
    );
  });

  it("runs a script tile and a request tile from the actions panel", async () => {
    await gotoWidget("actions", '[data-action-tile="a-script"]');
    await page
      .locator('[data-action-tile="a-script"] .actions-tile-run')
      .click();
    const drawer = page.locator("[data-actions-drawer]");
    await drawer.waitFor({ timeout: WAIT_MS });
    await drawer.locator(".button-primary").click();
    await page
      .locator('[data-action-tile="a-script"] [data-action-status]', {
        hasText: "exit 3 · oops",
      })
      .waitFor({ timeout: WAIT_MS });

    await page.locator('[data-action-tile="a-http"] .actions-tile-run').click();
    await drawer.locator('input[aria-label="env"]').fill("stg");
    await drawer.locator('input[aria-label="env"]').press("Enter");
    await page
      .locator('[data-action-tile="a-http"] [data-action-status]', {
        hasText: "204",
      })
      .waitFor({ timeout: WAIT_MS });
    assert.deepEqual(requests, [{ method: "POST", url: "/hook/stg" }]);

    const history = await until("both runs were recorded", async () => {
      const file = join(appDir, "config", "actions.history.json");
      const value = existsSync(file)
        ? JSON.parse(readFileSync(file, "utf8"))
        : null;
      return value?.data?.entries?.length === 2 ? value.data.entries : null;
    });
    assert.deepEqual(
      history.map(({ label, ok: done, info, out, err }) => ({
        label,
        ok: done,
        info,
        out,
        err,
      })),
      [
        {
          label: "Hook",
          ok: true,
          info: "204",
          out: undefined,
          err: undefined,
        },
        {
          label: "Echo",
          ok: false,
          info: "exit 3",
          out: "from-script",
          err: "oops",
        },
      ],
    );
    await page.locator('.actions-tabs [role="tab"]').nth(1).click();
    await page
      .locator("[data-history-entry]")
      .first()
      .waitFor({ timeout: WAIT_MS });
    await page
      .locator(".actions")
      .screenshot({ path: join(RESULTS, "actions-panel.png") });
  });

  it("keeps a tile's icon clear of its hover tools, so a click on the icon runs the tile", async () => {
    await page.locator('.actions-tabs [role="tab"]').first().click();
    const tile = page.locator('[data-action-tile="a-script"]');
    await tile.hover();
    const tools = tile.locator(".actions-tile-tools button");
    await tools.first().waitFor({ timeout: WAIT_MS });
    const icon = await tile.locator(".actions-tile-run > svg").boundingBox();
    for (const box of await Promise.all((await tools.all()).map((tool) => tool.boundingBox()))) {
      const apart = box.x + box.width <= icon.x || icon.x + icon.width <= box.x || box.y + box.height <= icon.y || icon.y + icon.height <= box.y;
      assert.ok(apart, `a tool at ${JSON.stringify(box)} covers the icon at ${JSON.stringify(icon)}`);
    }
    await tile.screenshot({ path: join(RESULTS, "actions-tile-hover.png") });
    await page.mouse.click(icon.x + icon.width / 2, icon.y + icon.height / 2);
    const drawer = page.locator("[data-actions-drawer]");
    await drawer.waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator("[data-actions-form]").count(), 0, "the click edited the tile instead of running it");
    await drawer.locator(".button", { hasText: /cancel/i }).click();
  });

  it("times a command out and refuses it once scripts are off", async () => {
    const timed = await ok("run_command", {
      req: {
        program: "/bin/sh",
        args: ["-c", "trap '' TERM; sleep 30"],
        timeout_ms: 300,
      },
    });
    assert.deepEqual(
      { ok: timed.ok, code: timed.code, timed_out: timed.timed_out },
      { ok: false, code: null, timed_out: true },
    );
    writeStore("actions", {
      version: 1,
      allowScripts: false,
      keepOutput: true,
      actions: [],
    });
    const refused = await ipc(app, "run_command", {
      req: { program: "/bin/echo", args: ["x"] },
    });
    assert.equal(refused.status, 400);
    assert.match(refused.body, /Permitir ejecutar scripts/);
  });

  it("starts a timer and a keep-awake hold from their tiles", async () => {
    await gotoWidget("launcher", '[data-launcher-tile="timer"]');
    await page.locator('[data-launcher-tile="timer"]').click();
    await page.locator(".launcher-popup .timer-duration").fill("5m");
    await page.locator(".launcher-popup .timer-start").click();
    await page
      .locator('[data-launcher-tile="timer"] .launcher-caption', {
        hasText: /^4:5\d$/,
      })
      .waitFor({ timeout: WAIT_MS });
    await page
      .locator('[data-timer-summary="running"]')
      .waitFor({ timeout: WAIT_MS });
    const [timer] = (await ok("timer_state")).timers;
    assert.equal(timer.durationMs, 300_000);

    await page.locator('[data-launcher-tile="keep-awake"]').click();
    await page
      .locator(".launcher-popup .chip", { hasText: /^30 min$/ })
      .click();
    await page
      .locator('[data-launcher-tile="keep-awake"][data-keepawake="on"]')
      .waitFor({ timeout: WAIT_MS });
    const hold = await ok("keep_awake_status", { owner: "keepawake" });
    assert.ok(
      hold.remainingMs > 29 * 60_000 && hold.remainingMs <= 30 * 60_000,
      JSON.stringify(hold),
    );
    await page.screenshot({
      path: join(RESULTS, "launcher-timer-keepawake.png"),
    });
    await page.keyboard.press("Escape");
    await ok("keep_awake_off", { owner: "keepawake" });
    await ok("cancel_timer", { id: null });
  });
});
