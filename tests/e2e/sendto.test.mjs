// Two instances, each with its browser and its keyring in a network
// namespace of its own (joined by a veth pair made inside them), drive each
// other through the Send-to panel: enabling, naming, the shared code,
// discovery, a text, a file accepted with its progress and outcome, the
// received file shown in its folder, a file refused, and the code found in
// the keyring after a restart; and one computer alone whose port another
// program holds. Skips where namespaces cannot be made.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { gotoWidget, launchBrowser, pause, startApp, WAIT_MS } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const FILE_BYTES = 96 * 1024 * 1024;

function ip(...args) {
  execFileSync("ip", args, { stdio: ["ignore", "ignore", "pipe"] });
}

// Makes the two namespaces, or answers why it cannot.
function makeNamespaces(a, b) {
  if (process.getuid?.() !== 0) return "network namespaces need root";
  try {
    ip("netns", "add", a);
  } catch (error) {
    return `ip netns add failed: ${String(error.stderr ?? error).trim()}`;
  }
  ip("netns", "add", b);
  ip("-n", a, "link", "set", "lo", "up");
  ip("-n", b, "link", "set", "lo", "up");
  ip("-n", a, "link", "add", "veth-st", "type", "veth", "peer", "name", "veth-st", "netns", b);
  ip("-n", a, "addr", "add", "10.249.0.1/24", "broadcast", "10.249.0.255", "dev", "veth-st");
  ip("-n", b, "addr", "add", "10.249.0.2/24", "broadcast", "10.249.0.255", "dev", "veth-st");
  ip("-n", a, "link", "set", "veth-st", "up");
  ip("-n", b, "link", "set", "veth-st", "up");
  // The limited broadcast leaves through the only link there is.
  ip("-n", a, "route", "add", "default", "dev", "veth-st");
  ip("-n", b, "route", "add", "default", "dev", "veth-st");
  return null;
}

// A session bus of its own on a socket path (reachable from any network
// namespace) with an unlocked gnome-keyring on it: one side's secrets layer.
async function startKeyring(folder) {
  mkdirSync(folder, { recursive: true });
  const address = `unix:path=${join(folder, "bus")}`;
  const bus = spawn("dbus-daemon", ["--session", `--address=${address}`, "--nofork", "--print-address"], { stdio: ["ignore", "pipe", "ignore"] });
  await new Promise((resolve, reject) => {
    bus.stdout.once("data", resolve);
    bus.once("exit", (code) => reject(new Error(`dbus-daemon exited (${code})`)));
  });
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, HOME: folder, XDG_DATA_HOME: join(folder, "share"), XDG_RUNTIME_DIR: folder };
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], { env, stdio: ["pipe", "ignore", "ignore"] });
  keyring.stdin.end("pass");
  // Ready once it owns its name on the bus.
  const deadline = Date.now() + WAIT_MS;
  const listNames = ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"];
  while (!execFileSync("dbus-send", listNames, { env, encoding: "utf8" }).includes('"org.freedesktop.secrets"')) {
    if (Date.now() > deadline) throw new Error("gnome-keyring never took its name on the bus");
    await pause(50);
  }
  return {
    address,
    stop() {
      keyring.kill("SIGTERM");
      bus.kill("SIGTERM");
    },
  };
}

// The files below `folder` whose bytes hold `text`.
function filesHolding(folder, text) {
  const found = [];
  for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath ?? entry.path, entry.name);
    if (readFileSync(path).includes(text)) found.push(path);
  }
  return found;
}

const NS_A = `trv-st-a-${process.pid}`;
const NS_B = `trv-st-b-${process.pid}`;
const skipReason = makeNamespaces(NS_A, NS_B);
if (skipReason !== null) console.log(`SKIP: ${skipReason}`);

describe("send-to panel between two computers", { skip: skipReason ?? false }, () => {
  const work = mkdtempSync(join(tmpdir(), "trovane-e2e-sendto-"));
  const outgoing = join(work, "informe.bin");
  const sides = {};

  // The chromium of one namespace, through a wrapper the test writes.
  function browserWrapper(namespace) {
    const path = join(work, `chromium-${namespace}`);
    writeFileSync(path, `#!/bin/sh\nexec ip netns exec ${namespace} /usr/bin/chromium "$@"\n`);
    chmodSync(path, 0o755);
    return path;
  }

  function startIn(side, options = {}) {
    return startApp({
      ...options,
      launcher: ["ip", "netns", "exec", side.namespace],
      env: { HOME: side.home, DBUS_SESSION_BUS_ADDRESS: side.keyring.address, ...side.env },
    });
  }

  async function startSide(label, namespace, env) {
    const home = join(work, `home-${label}`);
    mkdirSync(join(home, "Downloads"), { recursive: true });
    const side = { home, namespace, env, keyring: await startKeyring(join(work, `keyring-${label}`)) };
    side.app = await startIn(side);
    side.browser = await launchBrowser({ executablePath: browserWrapper(namespace) });
    side.page = side.browser.page;
    side.panel = () => side.page.locator('section[data-widget-id="sendto"] .sendto');
    await side.page.setViewportSize({ width: 460, height: 1000 });
    await side.page.goto(side.app.mainUrl);
    return side;
  }

  // A bridge call made from the page, which alone reaches the namespace's loopback.
  function pageIpc(side, command, args = {}) {
    return side.page.evaluate(
      async ({ origin, token, command, args }) => {
        const response = await fetch(`${origin}/ipc/${encodeURIComponent(command)}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Trovane-Token": token },
          body: JSON.stringify(args),
        });
        return { status: response.status, body: await response.text() };
      },
      { origin: side.app.origin, token: side.app.token, command, args },
    );
  }

  const openWidget = (side) =>
    gotoWidget(side.app, side.page, "sendto", {
      ready: ".sendto",
      emit: (body) => pageIpc(side, "plugin:event|emit", body),
    });

  async function screenshot(side, name) {
    mkdirSync(RESULTS, { recursive: true });
    await side.panel().screenshot({ path: join(RESULTS, name) });
  }

  async function rename(side, name) {
    const field = side.panel().locator('input[data-field="name"]');
    await field.fill(name);
    await field.press("Enter");
  }

  async function setCode(side, code) {
    const field = side.panel().locator('input[data-field="code"]');
    await field.waitFor({ timeout: WAIT_MS });
    const deadline = Date.now() + WAIT_MS;
    while (await field.isDisabled()) {
      if (Date.now() > deadline) assert.fail("the code never loaded");
      await pause(50);
    }
    await field.fill(code);
    await field.press("Enter");
  }

  // A store file of the app's folder (wherever its profile keeps it) once `ready` accepts it.
  async function storeFile(side, name, ready) {
    const deadline = Date.now() + WAIT_MS;
    let value = null;
    while (Date.now() < deadline) {
      for (const entry of readdirSync(side.app.folders.appData, { recursive: true, withFileTypes: true })) {
        if (!entry.isFile() || entry.name !== name) continue;
        try {
          value = JSON.parse(readFileSync(join(entry.parentPath ?? entry.path, entry.name), "utf8"));
          if (ready(value)) return value;
        } catch {
          // being written
        }
      }
      await pause(100);
    }
    return value;
  }

  const peerRow = (side, name) => side.panel().locator(`li[data-peer="${name}"]`);

  // Records every transfer row the panel ever showed, so a fast transfer is still seen.
  async function watchTransfers(side) {
    await side.page.evaluate(() => {
      window.__transferRows = [];
      new MutationObserver(() => {
        for (const row of document.querySelectorAll(".st-transfer")) {
          window.__transferRows.push({ dir: row.getAttribute("data-dir"), text: row.textContent });
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  }

  before(async () => {
    // Random bytes, so nothing on the way can shrink them.
    const chunk = Buffer.alloc(1024 * 1024);
    const parts = [];
    for (let at = 0; at < FILE_BYTES; at += chunk.length) {
      for (let i = 0; i < chunk.length; i += 4) chunk.writeUInt32LE((Math.random() * 0xffffffff) >>> 0, i);
      parts.push(Buffer.from(chunk));
    }
    writeFileSync(outgoing, Buffer.concat(parts));
    try {
      // A's open dialog answers the outgoing file.
      sides.a = await startSide("a", NS_A, { TROVANE_DIALOG_ANSWERS: outgoing });
      sides.b = await startSide("b", NS_B, {});
      await Promise.all([openWidget(sides.a), openWidget(sides.b)]);
    } catch (error) {
      for (const [label, side] of Object.entries(sides)) console.log(`--- ${label}'s stderr ---\n${side.app?.stderr() ?? ""}`);
      throw error;
    }
  });

  after(async () => {
    for (const side of Object.values(sides)) {
      await side.browser?.close();
      await side.app?.stop();
      side.keyring.stop();
    }
    rmSync(work, { recursive: true, force: true });
    for (const namespace of [NS_A, NS_B]) {
      try {
        ip("netns", "del", namespace);
      } catch {
        // already gone
      }
    }
  });

  it("enables the service, names each computer, shares a code and sees the other", async () => {
    const { a, b } = sides;
    await a.page.locator('section[data-widget-id="sendto"] .sendto[data-view="enable"]').waitFor({ timeout: WAIT_MS });
    await screenshot(a, "sendto-enable.png");
    // Each change starts the service anew under a new node id; B settles
    // first, so A's last start hears only B's last announcements.
    await b.panel().locator('[data-action="enable"]').click();
    await rename(b, "Beta");
    await setCode(b, "KMN-PRS");
    await a.panel().locator('[data-action="enable"]').click();
    await rename(a, "Alfa");
    // The code is masked until revealed.
    const codeField = a.panel().locator('input[data-field="code"]');
    assert.equal(await codeField.getAttribute("type"), "password");
    await setCode(a, "KMN-PRS");
    await a.panel().locator('[data-action="reveal-code"]').click();
    assert.equal(await codeField.getAttribute("type"), "text");
    assert.equal(await codeField.inputValue(), "KMN-PRS");
    await a.panel().locator('[data-action="reveal-code"]').click();
    // The store keeps the name; the code stays out of every file the app writes.
    const stored = await storeFile(a, "sendto.json", (value) => value?.data?.deviceName === "Alfa");
    assert.deepEqual(stored?.data, { version: 1, deviceName: "Alfa", deviceNameCustomized: true });
    assert.deepEqual(filesHolding(a.app.folders.appData, "KMN-PRS"), []);
    await peerRow(a, "Beta").waitFor({ timeout: WAIT_MS });
    // B may still list A's earlier node ids until they expire.
    await peerRow(b, "Alfa").first().waitFor({ timeout: WAIT_MS });
    assert.match(await peerRow(a, "Beta").textContent(), /10\.249\.0\.2/);
    assert.equal(await a.panel().locator(".st-field .st-error-text").count(), 0, "the keyring kept the code");
    await screenshot(a, "sendto-peers.png");
  });

  it("sends a text that the other side copies", async () => {
    const { a, b } = sides;
    const send = peerRow(a, "Beta").locator('[data-action="send"]');
    assert.equal(await send.isDisabled(), true, "nothing to send yet");
    await a.panel().locator('textarea[data-field="text"]').fill("  hola desde Alfa  ");
    await send.click();
    const card = b.panel().locator('[data-incoming="text"]');
    await card.waitFor({ timeout: WAIT_MS });
    assert.equal(await card.locator(".st-preview").textContent(), "  hola desde Alfa  ");
    assert.match(await card.locator(".st-unverified").textContent(), /10\.249\.0\.1/);
    await screenshot(b, "sendto-incoming-text.png");
    await card.locator('[data-action="accept"]').click();
    await b.panel().locator('[data-outcome="copied"]').waitFor({ timeout: WAIT_MS });
    // The sender keeps what it delivered in its own outcomes.
    assert.match(await a.panel().locator('[data-outcome="sent"]').first().textContent(), /Beta/);
    const clipboard = await pageIpc(b, "plugin:clipboard-manager|read_text");
    assert.equal(JSON.parse(clipboard.body), "  hola desde Alfa  ");
  });

  it("offers a file, the other side accepts it, both follow it, and the saved file is shown in its folder", async () => {
    const { a, b } = sides;
    await Promise.all([watchTransfers(a), watchTransfers(b)]);
    await a.panel().locator('[data-action="attach"]').click();
    await a.panel().locator('[data-attachment="file"]').waitFor({ timeout: WAIT_MS });
    await peerRow(a, "Beta").locator('[data-action="send"]').click();
    const offer = b.panel().locator('[data-incoming="file"]');
    await offer.waitFor({ timeout: 4 * WAIT_MS });
    assert.match(await offer.textContent(), /informe\.bin/);
    assert.match(await offer.locator(".st-unverified").textContent(), /10\.249\.0\.1/);
    await peerRow(a, "Beta").locator('[data-state="sending-file"]').waitFor({ timeout: WAIT_MS });
    await screenshot(b, "sendto-offer.png");
    await offer.locator('[data-action="accept"]').click();
    await screenshot(b, "sendto-receiving.png");
    const saved = b.panel().locator('[data-outcome="saved"]');
    await saved.waitFor({ timeout: 4 * WAIT_MS });
    await screenshot(b, "sendto-saved.png");
    await peerRow(a, "Beta").locator('[data-action="send"]').waitFor({ timeout: WAIT_MS });
    const delivered = a.panel().locator('[data-outcome="sent"]', { hasText: "informe.bin" });
    await delivered.waitFor({ timeout: WAIT_MS });
    assert.match(await delivered.textContent(), /Beta/);
    await screenshot(a, "sendto-sent.png");
    for (const [side, dir] of [
      [a, "out"],
      [b, "in"],
    ]) {
      const rows = await side.page.evaluate(() => window.__transferRows);
      assert.ok(
        rows.some((row) => row.dir === dir && row.text.includes("informe.bin") && /%/.test(row.text)),
        `the ${dir} side showed a progress row for the file`,
      );
    }
    const received = join(b.home, "Downloads", "informe.bin");
    assert.ok(existsSync(received), "the file landed in Downloads");
    assert.equal(readFileSync(received).length, FILE_BYTES);
    await saved.locator('[data-action="reveal"]').click();
    const deadline = Date.now() + WAIT_MS;
    while (!b.app.opened.some((entry) => entry.action === "reveal-item" && entry.target === received)) {
      if (Date.now() > deadline) assert.fail(`the folder was never opened: ${JSON.stringify(b.app.opened)}`);
      await pause(100);
    }
  });

  it("sends a file dropped on a peer's row; the other side refuses it, and the sender says so", async () => {
    const { a, b } = sides;
    await a.panel().locator('[data-action="remove-attachment"]').click();
    // The page's own drop, as where no desktop delivers one: a file URI over Beta's row.
    const row = await peerRow(a, "Beta").boundingBox();
    const dataTransfer = await a.page.evaluateHandle((uri) => {
      const transfer = new DataTransfer();
      transfer.setData("text/uri-list", uri);
      return transfer;
    }, `file://${outgoing}`);
    const at = { clientX: row.x + row.width / 2, clientY: row.y + row.height / 2 };
    await a.page.dispatchEvent("body", "dragenter", { dataTransfer, ...at });
    await a.page.dispatchEvent("body", "drop", { dataTransfer, ...at });
    const offer = b.panel().locator('[data-incoming="file"]');
    await offer.waitFor({ timeout: 4 * WAIT_MS });
    await offer.locator('[data-action="reject"]').click();
    const card = a.panel().locator('[data-card="send-error"]');
    await card.waitFor({ timeout: 2 * WAIT_MS });
    assert.match(await card.textContent(), /Beta/);
    assert.equal(await b.panel().locator('[data-outcome="error"]').count(), 0, "a refusal is no error on the receiving side");
    await screenshot(a, "sendto-refused.png");
    await card.locator("button").click();
    assert.equal(await card.count(), 0);
  });

  it("finds the pairing code in the keyring after a restart", async () => {
    const { a } = sides;
    const folders = a.app.folders;
    await a.app.stop({ keepFolders: true });
    a.app = await startIn(a, { folders });
    await a.page.goto(a.app.mainUrl);
    await openWidget(a);
    await a.panel().locator('[data-action="enable"]').click();
    assert.equal(await a.panel().locator('input[data-field="name"]').inputValue(), "Alfa");
    const codeField = a.panel().locator('input[data-field="code"]');
    await a.panel().locator('[data-action="reveal-code"]').click();
    const deadline = Date.now() + WAIT_MS;
    while ((await codeField.inputValue()) !== "KMN-PRS") {
      if (Date.now() > deadline) assert.fail(`the code came back as ${JSON.stringify(await codeField.inputValue())}`);
      await pause(100);
    }
  });
});

// One computer alone in a namespace whose service port another program holds:
// the enable screen and the start failure, in English, in this system's words.
describe("send-to panel on its own, in English", { skip: skipReason ?? false }, () => {
  const namespace = `trv-st-c-${process.pid}`;
  const work = mkdtempSync(join(tmpdir(), "trovane-e2e-sendto-alone-"));
  const started = {};
  const panel = () => started.page.locator('section[data-widget-id="sendto"] .sendto');

  async function screenshot(name) {
    mkdirSync(RESULTS, { recursive: true });
    await panel().screenshot({ path: join(RESULTS, name) });
  }

  before(async () => {
    ip("netns", "add", namespace);
    ip("-n", namespace, "link", "set", "lo", "up");
    // Both protocols of the service's port, held as another program would.
    const hold =
      'const udp = require("dgram").createSocket("udp4");' +
      'udp.bind(24738, "0.0.0.0", () => require("net").createServer().listen(24738, "0.0.0.0", () => console.log("held")));';
    started.holder = spawn("ip", ["netns", "exec", namespace, process.execPath, "-e", hold], { stdio: ["ignore", "pipe", "inherit"] });
    await new Promise((resolve, reject) => {
      started.holder.stdout.once("data", resolve);
      started.holder.once("exit", (code) => reject(new Error(`the port holder exited (${code})`)));
    });
    const wrapper = join(work, "chromium");
    writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${namespace} /usr/bin/chromium --lang=en-US "$@"\n`);
    chmodSync(wrapper, 0o755);
    started.keyring = await startKeyring(join(work, "keyring"));
    started.app = await startApp({
      launcher: ["ip", "netns", "exec", namespace],
      env: { HOME: work, DBUS_SESSION_BUS_ADDRESS: started.keyring.address },
    });
    started.browser = await launchBrowser({ executablePath: wrapper });
    started.page = started.browser.page;
    await started.page.setViewportSize({ width: 460, height: 900 });
    await started.page.goto(started.app.mainUrl);
    // Only the page reaches the namespace's loopback.
    const emit = (body) =>
      started.page.evaluate(
        async ({ origin, token, body }) => {
          const response = await fetch(`${origin}/ipc/plugin%3Aevent%7Cemit`, {
            method: "POST",
            headers: { "Content-Type": "application/json", "X-Trovane-Token": token },
            body: JSON.stringify(body),
          });
          return response.status;
        },
        { origin: started.app.origin, token: started.app.token, body },
      );
    await gotoWidget(started.app, started.page, "sendto", { ready: ".sendto", emit });
  });

  after(async () => {
    await started.browser?.close();
    await started.app?.stop();
    started.keyring?.stop();
    started.holder?.kill("SIGTERM");
    rmSync(work, { recursive: true, force: true });
    try {
      ip("netns", "del", namespace);
    } catch {
      // already gone
    }
  });

  it("asks for no permission to enable, and blames another program for a port in use", async () => {
    const enable = started.page.locator('section[data-widget-id="sendto"] .sendto[data-view="enable"]');
    await enable.waitFor({ timeout: WAIT_MS });
    const body = await enable.locator(".st-enable").textContent();
    assert.match(body, /asks for no permission/);
    assert.doesNotMatch(body, /macOS|Local Network/);
    await screenshot("sendto-linux-enable.png");

    await panel().locator('[data-action="enable"]').click();
    const card = panel().locator('[data-card="start-failed"]');
    await card.waitFor({ timeout: 2 * WAIT_MS });
    const text = await card.textContent();
    assert.match(text, /Couldn't open the network port/);
    assert.match(text, /another copy of the Trovane or another program is already using the port/);
    assert.doesNotMatch(text, /Windows|Hyper-V|WSL/);
    await screenshot("sendto-linux-start-failed.png");
  });
});
