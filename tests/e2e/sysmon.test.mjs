// The system-monitor panel over a /proc and /sys tree of the test's own:
// the processor figure follows the counters the test writes, the panel shows
// the machine's memory, graphics and disks, and the tray's badge follows the
// processor once the panel's checkbox chooses it.
import assert from "node:assert/strict";
import { cpSync, mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import { gotoWidget, ipc, pause, WAIT_MS, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const DESKTOP = fileURLToPath(new URL("../fixtures/sysmon/desktop", import.meta.url));

const tree = mkdtempSync(join(tmpdir(), "trovane-e2e-sysmon-"));
cpSync(DESKTOP, tree, { recursive: true, verbatimSymlinks: true });

// Four processors; each write moves every one on by `pct` busy and 100 − pct idle jiffies.
const counters = { busy: 200, idle: 800 };
function advance(pct) {
  counters.busy += pct;
  counters.idle += 100 - pct;
  const lines = ["cpu  0 0 0 0"];
  for (let cpu = 0; cpu < 4; cpu += 1) lines.push(`cpu${cpu} ${counters.busy - 100} 0 100 ${counters.idle} 0 0 0 0`);
  const temporary = join(tree, "proc", "stat.tmp");
  writeFileSync(temporary, `${lines.join("\n")}\n`);
  renameSync(temporary, join(tree, "proc", "stat"));
}

describe("system monitor panel", () => {
  let app;
  let page;
  const panel = () => page.locator('section[data-widget-id="sysinfo"] .sysinfo');

  async function screenshot(name) {
    mkdirSync(RESULTS, { recursive: true });
    await panel().screenshot({ path: join(RESULTS, name) });
  }

  async function openWidget() {
    await gotoWidget(app, page, "sysinfo", { ready: ".sysinfo" });
    await panel().waitFor({ timeout: WAIT_MS });
  }

  // Keeps the counters moving at `pct` until `done` holds; the sampler measures between two writes.
  async function driveUntil(pct, done, what) {
    const deadline = Date.now() + 4 * WAIT_MS;
    while (!(await done())) {
      if (Date.now() > deadline) assert.fail(`never saw ${what}`);
      advance(pct);
      await pause(100);
    }
  }

  // The box follows the stored choice, which the click writes a moment later.
  async function clickBox(metric, checked) {
    const box = panel().locator(`input[data-metric="${metric}"]`);
    await box.click();
    const deadline = Date.now() + WAIT_MS;
    while ((await box.isChecked()) !== checked) {
      if (Date.now() > deadline) assert.fail(`the ${metric} box never became ${checked ? "checked" : "unchecked"}`);
      await pause(100);
    }
  }

  const cpuFigure = () => panel().locator('[data-figure="cpu"]').textContent();
  const lastBadge = () => app.trayIcons.filter((icon) => icon.startsWith("32x32 ")).at(-1) ?? null;

  withAppAndBrowser(
    async (started) => {
      ({ app, page } = started);
      await page.setViewportSize({ width: 480, height: 900 });
      await page.goto(app.mainUrl);
      await openWidget();
    },
    { env: { TROVANE_PROC_ROOT: join(tree, "proc"), TROVANE_SYS_ROOT: join(tree, "sys") } },
  );
  after(() => rmSync(tree, { recursive: true, force: true }));

  it("shows live figures that follow the machine", async () => {
    await driveUntil(25, async () => (await cpuFigure()) === "25%", "25 % processor");
    await driveUntil(75, async () => (await cpuFigure()) === "75%", "75 % processor");
    // 8151724 of 16303448 kB available.
    assert.equal(await panel().locator('[data-figure="mem"]').textContent(), "50%");
    await panel().getByText("AMD GPU (amdgpu)").waitFor({ timeout: WAIT_MS });
    await panel().getByText("72 °C").waitFor({ timeout: WAIT_MS });
    await panel().getByText("3.3 GHz").waitFor({ timeout: WAIT_MS });
    assert.equal(await panel().locator('[data-block="battery"]').count(), 0, "the desktop has no battery");
    assert.equal(await panel().getByText("Measuring…").count(), 0);
    await screenshot("sysmon-panel.png");
  });

  it("the tray badge follows the processor figure once its box is checked", async () => {
    await clickBox("cpu", true);
    // The processor's history moves every pass, so the badge is drawn every
    // pass with that pass's figure: two drawings after the panel shows a
    // figure are drawings of it.
    async function badgeAt(pct) {
      await driveUntil(pct, async () => (await cpuFigure()) === `${pct}%`, `${pct} % processor`);
      const drawn = app.trayIcons.length;
      await driveUntil(pct, async () => app.trayIcons.slice(drawn).filter((icon) => icon.startsWith("32x32 ")).length >= 2, `a badge at ${pct} %`);
      return lastBadge();
    }
    const at25 = await badgeAt(25);
    const at75 = await badgeAt(75);
    assert.notEqual(at75, at25);
    assert.equal(await badgeAt(25), at25);

    // Unchecked: the plain icon comes back.
    const before = app.trayIcons.length;
    await clickBox("cpu", false);
    const deadline = Date.now() + WAIT_MS;
    while (!app.trayIcons.slice(before).some((icon) => icon.startsWith("png "))) {
      if (Date.now() > deadline) assert.fail("the plain tray icon never came back");
      await pause(100);
    }
  });

  it("answers one-shot figures from the same tree", async () => {
    const snapshot = await ipc(app, "sys_snapshot");
    assert.equal(snapshot.status, 200, JSON.stringify(snapshot.body));
    assert.equal(snapshot.body.cpuCores, 4);
    assert.equal(snapshot.body.memTotal, 16303448 * 1024);
    assert.equal(snapshot.body.vramTotal, 8 * 1024 ** 3);
    assert.equal(snapshot.body.battery, null);
    const memory = await ipc(app, "process_memory");
    assert.equal(memory.status, 200);
    const addresses = await ipc(app, "local_ips");
    assert.equal(addresses.status, 200);
    assert.ok(Array.isArray(addresses.body.addrs));
  });
});
