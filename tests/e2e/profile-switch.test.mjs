// What the back end resolves after the page switches profiles: the folder a
// store deletion and an instance's removal hit, the trash sweep's folder, and
// the scripts switch the command runner reads. The default profile allows
// scripts; the second one does not.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, pause, withAppAndBrowser } from "./harness.mjs";

const ECHO = { req: { program: "/bin/echo", args: ["probe"] } };
// The sweep starts 15 s after the page's first frame.
const SWEEP_WAIT_MS = 45_000;

describe("the back end follows the page's profile", () => {
  let app;
  let page;
  let appDir;
  let second;

  const defaultFile = (name) => join(appDir, "config", `${name}.json`);
  const secondFile = (name) => join(appDir, "profiles", second, `${name}.json`);
  function writeStoreFile(path, data) {
    mkdirSync(join(path, ".."), { recursive: true });
    writeFileSync(path, JSON.stringify({ data }));
  }

  async function until(what, check, deadlineMs = WAIT_MS) {
    const deadline = Date.now() + deadlineMs;
    while (!(await check())) {
      if (Date.now() > deadline) throw new Error(`waited in vain for ${what}`);
      await pause(100);
    }
  }

  // The back end logs each change of the profile the page announced.
  const announced = (id) =>
    until(`the announcement of ${id}`, async () => {
      const logs = (await ipc(app, "read_recent_logs")).body;
      const all = [...logs.matchAll(/perfil efectivo anunciado por el webview = (\S+)/g)];
      return all.at(-1)?.[1] === id;
    });

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    appDir = (await ipc(app, "plugin:path|resolve_directory", { directory: "AppData" })).body;
    writeStoreFile(defaultFile("actions"), { version: 1, allowScripts: true, keepOutput: true, actions: [] });
    await page.setViewportSize({ width: 360, height: 520 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] .widget-stack', { timeout: WAIT_MS });

    await page.locator("[data-profile-chip]").click();
    await page.locator('[data-profile-action="new"]').click();
    await page.locator(".profile-form input").fill("Trabajo");
    await page.locator(".profile-form button[type=submit]").click();
    await page.waitForFunction(() => document.querySelector("[data-profile-chip]")?.textContent?.includes("Trabajo"), null, { timeout: WAIT_MS });
    second = JSON.parse(readFileSync(defaultFile("device"), "utf8")).data.activeProfile;
    assert.match(second, /^p-/);
    await announced(second);
  });

  it("deletes a store in the profile switched to, and reads that profile's scripts switch", async () => {
    writeStoreFile(defaultFile("probe.x"), { profile: "default" });
    writeStoreFile(secondFile("probe.x"), { profile: second });
    assert.deepEqual(await ipc(app, "delete_config_file", { name: "probe.x" }), { status: 200, body: null });
    assert.equal(existsSync(secondFile("probe.x")), false);
    assert.equal(existsSync(defaultFile("probe.x")), true);

    const refused = await ipc(app, "run_command", ECHO);
    assert.equal(refused.status, 400);
    assert.match(refused.body, /Permitir ejecutar scripts/);
  });

  it("removes a widget instance's store from the profile switched to", async () => {
    await page.locator(".tab-bar button[aria-label][title]").filter({ has: page.locator("svg.lucide-plus") }).click();
    await page.locator(".modal-backdrop .text-input").fill("Tablero");
    await page.locator(".modal-backdrop .text-input").press("Enter");
    await page.waitForSelector('.tab-bar [data-tab="Tablero"][aria-selected="true"]', { timeout: WAIT_MS });
    await page.locator("[data-add-widget]").click();
    const palette = page.locator('[role="dialog"][data-palette-mode="add"]');
    await palette.waitFor({ timeout: WAIT_MS });
    await palette.locator('[data-item-id="metrics"]').click();
    const section = page.locator("section[data-instance-of=metrics]");
    await section.waitFor({ timeout: WAIT_MS });
    const name = await section.getAttribute("data-widget-id");
    const store = `metrics.${encodeURIComponent(name)}`;
    writeStoreFile(secondFile(store), { profile: second });
    writeStoreFile(defaultFile(store), { profile: "default" });

    await section.locator(".widget-body").click({ button: "right" });
    await page.locator('[role="menu"] [data-menu-key="remove"]').click();
    await section.waitFor({ state: "detached", timeout: WAIT_MS });
    // Renamed to its trashed name at once, deleted after the undo's grace.
    await until("the instance's store to leave the second profile", () => !existsSync(secondFile(store)));
    await until("the trashed store to go", () => !readdirNames(join(appDir, "profiles", second)).some((file) => file.startsWith(`${store}.trash-`)));
    assert.deepEqual(JSON.parse(readFileSync(defaultFile(store), "utf8")).data, { profile: "default" });
  });

  it("sweeps the trash of the profile the page opens in", async () => {
    const trashed = "metrics.Viejo.trash-1.cache";
    writeStoreFile(secondFile(trashed), { profile: second });
    writeStoreFile(defaultFile(trashed), { profile: "default" });
    await page.reload();
    await page.waitForSelector('[data-view="popover"] [role=tab]', { timeout: WAIT_MS });
    await until("the sweep of the second profile's trash", () => !existsSync(secondFile(trashed)), SWEEP_WAIT_MS);
    assert.equal(existsSync(defaultFile(trashed)), true);
  });

  it("follows the switch back to the default profile", async () => {
    await page.locator("[data-profile-chip]").click();
    await page.locator('[data-profile="default"]').click();
    await page.waitForFunction(() => !document.querySelector("[data-profile-chip]")?.textContent?.includes("Trabajo"), null, { timeout: WAIT_MS });
    await announced("default");
    const ran = await ipc(app, "run_command", ECHO);
    assert.equal(ran.status, 200, JSON.stringify(ran.body));
    assert.equal(ran.body.stdout, "probe\n");
    assert.deepEqual(await ipc(app, "delete_config_file", { name: "probe.x" }), { status: 200, body: null });
    assert.equal(existsSync(defaultFile("probe.x")), false);
  });
});

function readdirNames(folder) {
  try {
    return readdirSync(folder);
  } catch {
    return [];
  }
}
