// Keep-awake from the launcher's tile against the real back end: the popup's
// switch takes the hold, the back end's status shows on the tile, a
// remembered hold comes back after a restart, and turning it off drops the
// saved session.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { WAIT_MS, ipc, launchBrowser, pause, startApp } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const TILE = '[data-launcher-tile="keep-awake"]';
const HERO = "[data-awake-hero]";

describe("keep-awake from the popover", () => {
  let app;
  let browser;
  let page;
  let appDir;

  async function openPopover() {
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] [role=tab]', {
      timeout: WAIT_MS,
    });
    // The shell listens from its first render on; retry until it went there.
    const deadline = Date.now() + WAIT_MS;
    while (!(await page.locator(TILE).isVisible())) {
      assert.ok(Date.now() < deadline, "the popover never showed the launcher");
      await ipc(app, "plugin:event|emit", {
        event: "trovane:goto-widget",
        payload: { id: "launcher" },
      });
      await pause(100);
    }
  }

  const showsState = (state) =>
    page.waitForFunction(
      ([selector, expected]) =>
        document.querySelector(selector)?.getAttribute("data-keepawake") ===
        expected,
      [TILE, state],
      { timeout: WAIT_MS },
    );

  // The popup's switch, then the popup goes.
  async function flipSwitch(expected) {
    await page.locator(TILE).click();
    await page.locator(HERO).click();
    await showsState(expected);
    await page.keyboard.press("Escape");
    await page.locator(HERO).waitFor({ state: "detached", timeout: WAIT_MS });
  }

  const sessionFile = () => join(appDir, "keepawake-session.json");
  // The back end removes the file on its own thread once the hold is gone:
  // whether it is still there when that has happened (or the wait ran out).
  async function sessionFileLeft() {
    const deadline = Date.now() + WAIT_MS;
    while (existsSync(sessionFile()) && Date.now() < deadline) await pause(50);
    return existsSync(sessionFile());
  }

  before(async () => {
    [app, browser] = await Promise.all([startApp(), launchBrowser()]);
    page = browser.page;
    await page.setViewportSize({ width: 360, height: 640 });
    const folder = await ipc(app, "plugin:path|resolve_directory", {
      directory: "AppData",
    });
    assert.equal(folder.status, 200, JSON.stringify(folder.body));
    appDir = folder.body;
    // The user's preference: bring the hold back after a restart.
    mkdirSync(join(appDir, "config"), { recursive: true });
    writeFileSync(
      join(appDir, "config", "keepawake.config.json"),
      JSON.stringify({
        data: {
          restoreAfterRestart: true,
          trayIndicator: true,
          screensIdleMin: null,
        },
      }),
    );
    await openPopover();
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("turns keep-awake on and shows the back end's status", async () => {
    await showsState("off");
    await page.locator(TILE).click();
    await page.locator(HERO).click();
    await showsState("on");
    // The tile shows the hold at once; the back end has it once its call is answered.
    let status;
    const deadline = Date.now() + WAIT_MS;
    do {
      status = await ipc(app, "keep_awake_status", { owner: "keepawake" });
      assert.equal(status.status, 200);
      if (status.body !== null) break;
      await pause(100);
    } while (Date.now() < deadline);
    assert.equal(status.body.remainingMs, null);
    assert.equal(status.body.opts.remember, true);
    // The remembered hold is written after the call is answered.
    const written = Date.now() + WAIT_MS;
    while (!existsSync(sessionFile()) && Date.now() < written) await pause(50);
    const saved = JSON.parse(readFileSync(sessionFile(), "utf8"));
    assert.deepEqual(saved, {
      untilEpochMs: null,
      screensIdleMin: null,
      opts: {
        acOnly: false,
        lockOnScreensOff: false,
        whileProcess: null,
        remember: true,
        trayIndicator: true,
      },
    });
    mkdirSync(RESULTS, { recursive: true });
    await page.screenshot({ path: join(RESULTS, "keepawake-on.png") });
    await page.keyboard.press("Escape");
    await page.locator(HERO).waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("follows a hold changed elsewhere through its event", async () => {
    const off = await ipc(app, "keep_awake_off", { owner: "  keepawake " });
    assert.equal(off.status, 200);
    await showsState("off");
    assert.equal(
      await sessionFileLeft(),
      false,
      "the session file goes with the hold",
    );
    const on = await ipc(app, "keep_awake_on", {
      owner: "keepawake",
      seconds: null,
      screensIdleMin: null,
      opts: { remember: true, trayIndicator: true },
    });
    assert.equal(on.status, 200);
    await showsState("on");
  });

  it("refuses bad holds with their error", async () => {
    const cases = [
      [{ owner: "  " }, "keep_awake: el dueño no puede ser vacío"],
      [
        { owner: "x", opts: { whileProcess: "no-such-program-here" } },
        "keep_awake: no hay ningún proceso «no-such-program-here» corriendo",
      ],
      [
        { owner: "x", seconds: 1.5 },
        /^invalid args `seconds` for command `keep_awake_on`: /,
      ],
      [
        { owner: "x", opts: { acOnly: null } },
        /^invalid args `opts` for command `keep_awake_on`: invalid type: null, expected a boolean/,
      ],
    ];
    for (const [args, expected] of cases) {
      const answer = await ipc(app, "keep_awake_on", args);
      assert.equal(answer.status, 400, JSON.stringify(args));
      if (typeof expected === "string") assert.equal(answer.body, expected);
      else assert.match(answer.body, expected);
    }
    const off = await ipc(app, "keep_awake_off", { owner: "nobody" });
    assert.equal(
      off.status,
      200,
      "releasing a hold that is not there is no error",
    );
  });

  it("comes back on after a restart and turns off for good", async () => {
    await app.stop({ keepFolders: true });
    app = await startApp({ folders: app.folders });
    await openPopover();
    await showsState("on");
    await page.screenshot({ path: join(RESULTS, "keepawake-restored.png") });
    await flipSwitch("off");
    assert.equal(await sessionFileLeft(), false);
  });
});
