// Starts the application headless with fresh folders and a headless Chromium
// beside it; shared by the browser suite and the start-up benchmark.
import { execFileSync, spawn } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";

const require = createRequire(
  new URL("../../frontend/package.json", import.meta.url),
);
const { chromium } = require("playwright-core");

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const START_TIMEOUT_MS = 20_000;
// The sanitized build checks its heap for leaks on the way out.
const STOP_GRACE_MS = 15_000;

// What the sanitized builds print when they find a fault (they stop there).
const SANITIZER_REPORT =
  /ERROR: (AddressSanitizer|LeakSanitizer)|WARNING: ThreadSanitizer|runtime error:/;
const REPORT_LIMIT = 40_000;
const LEAK_CHECK_CRASHED =
  /Tracer caught signal \d+: [^\n]*\n==\d+==LeakSanitizer has encountered a fatal error\.\n(==\d+==HINT: [^\n]*\n?)*$/;

// Collects a process's standard error: its last 8,000 characters, and a
// sanitizer report whole from its first line. `check(exit)` throws with the
// report, when a signal ended the process unasked, or when one asked to stop
// did not end well.
export function watchStderr(stream, name = "the app") {
  let tail = "";
  let report = "";
  stream.on("data", (chunk) => {
    const text = chunk.toString();
    tail = (tail + text).slice(-8_000);
    if (report) {
      report = (report + text).slice(0, REPORT_LIMIT);
      return;
    }
    // A marker may straddle two chunks: look in the tail.
    const found = SANITIZER_REPORT.exec(tail);
    if (found) {
      const lineStart = tail.lastIndexOf("\n", found.index) + 1;
      report = tail.slice(lineStart).slice(0, REPORT_LIMIT);
    }
  });
  return {
    tail: () => tail,
    report: () => report,
    check({ code, signal, stopped }) {
      if (report)
        throw new Error(
          `${name} reported a fault (exit ${code ?? signal}):\n${report}`,
        );
      if (stopped === "killed")
        throw new Error(
          `${name} did not end within ${STOP_GRACE_MS} ms of SIGTERM:\n${tail}`,
        );
      if (stopped === "no" && signal)
        throw new Error(`${name} was ended by ${signal}:\n${tail}`);
      if (stopped === "terminated" && code !== 0) {
        // LeakSanitizer's own tracer can crash while it suspends the threads
        // for the leak check at exit (a known fault of the runtime): the
        // program had ended well, and there is no leak verdict to judge.
        if (code === 1 && LEAK_CHECK_CRASHED.test(tail)) {
          console.error(
            `${name}: its leak check at exit could not run (LeakSanitizer's tracer crashed)`,
          );
          return;
        }
        throw new Error(
          `${name} ended with ${code ?? signal} on SIGTERM:\n${tail}`,
        );
      }
    },
  };
}

export function appBinary() {
  const binary = process.env.TROVANE_BIN;
  if (!binary) throw new Error("TROVANE_BIN must name the trovane binary");
  return binary;
}

function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

// A browser with a profile of its own that lives as long as it does.
// `executablePath` may name a wrapper that starts Chromium elsewhere (in a
// network namespace, say).
export async function launchBrowser({
  executablePath = "/usr/bin/chromium",
} = {}) {
  const userDataDir = tempDir("trovane-e2e-chromium-");
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath,
    headless: true,
    args: CHROMIUM_ARGS,
  });
  return {
    context,
    // The blank page the browser opened with; a new page costs seconds.
    page: context.pages()[0] ?? (await context.newPage()),
    async close() {
      await context.close().catch(() => {});
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// Starts the app and a browser before the enclosing suite's tests and stops
// both after them. `setUp` gets { app, browser, page } (page: the browser's
// first page) and opens what the suite needs. `options` go to startApp.
export function withAppAndBrowser(setUp, options = {}) {
  let started = null;
  before(async () => {
    const [app, browser] = await Promise.all([
      startApp(options),
      launchBrowser(),
    ]);
    started = { app, browser, page: browser.page };
    await setUp(started);
  });
  after(async () => {
    await started?.browser.close();
    await started?.app.stop();
  });
}

const BUNDLE_ID = "com.quorvantel.trovane";
export const TERMS_VERSION = "1.5";

// The current terms already accepted, so the page opens on the panel.
export function acceptTerms(appData) {
  const folder = join(appData, BUNDLE_ID, "config");
  mkdirSync(folder, { recursive: true });
  const legal = {
    version: 1,
    acceptedVersion: TERMS_VERSION,
    acceptedAt: "2026-01-01T00:00:00.000Z",
    acceptedLocale: "en",
  };
  writeFileSync(join(folder, "legal.json"), JSON.stringify({ data: legal }));
}

// Spawns the app and resolves once it printed the main window's URL.
// `spawnedAt` is the performance.now() of the spawn. With `firstStart` the
// profile is left fresh (the onboarding shows); otherwise the terms are
// accepted beforehand. `folders` (an earlier app's, stopped with
// `{ keepFolders: true }`) starts it again on the same data. `env` adds to or
// replaces the app's environment. `binary` runs another build of the app;
// `launcher` is a command line it is run under (["ip", "netns", "exec", <name>], say).
// `host` is its back end: "gtk" wants a display, and is told to print its
// windows' lines as the headless one does.
export function startApp({
  firstStart = false,
  folders = null,
  env: extraEnv = {},
  binary = appBinary(),
  launcher = [],
  host = "headless",
} = {}) {
  const appData = folders?.appData ?? tempDir("trovane-e2e-appdata-");
  if (!firstStart && !folders) acceptTerms(appData);
  const localAppData = folders?.localAppData ?? tempDir("trovane-e2e-local-");
  // The desktop's folders too: the single-instance socket, the scheme's entry
  // and the autostart entry stay out of the real home, one app per test file.
  const xdgFolders = folders?.xdgFolders ?? {
    XDG_RUNTIME_DIR: tempDir("trovane-e2e-runtime-"),
    XDG_DATA_HOME: tempDir("trovane-e2e-data-"),
    XDG_CONFIG_HOME: tempDir("trovane-e2e-config-"),
  };
  const env = {
    ...process.env,
    APPDATA: appData,
    LOCALAPPDATA: localAppData,
    ...xdgFolders,
    ...extraEnv,
  };
  const spawnedAt = performance.now();
  const [command, ...commandArgs] = [
    ...launcher,
    binary,
    `--host=${host}`,
    ...(host === "gtk" ? ["--print-windows"] : []),
  ];
  const child = spawn(command, commandArgs, {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const errors = watchStderr(child.stderr);
  const exited = new Promise((resolve) =>
    child.once("exit", (code, signal) => resolve({ code, signal })),
  );

  // Stops the app (SIGTERM, then SIGKILL after the grace) and removes its
  // folders; throws when it reported a sanitizer fault or did not end well.
  let stopped = "no";
  const stop = async ({ keepFolders = false } = {}) => {
    if (child.exitCode === null && child.signalCode === null) {
      stopped = "terminated";
      child.kill("SIGTERM");
      const timer = { id: null };
      const grace = new Promise((resolve) => {
        timer.id = setTimeout(() => resolve("timeout"), STOP_GRACE_MS);
      });
      if ((await Promise.race([exited, grace])) === "timeout") {
        stopped = "killed";
        child.kill("SIGKILL");
      }
      clearTimeout(timer.id);
    }
    const exit = await exited;
    // The last chunks of standard error arrive after the exit (a child the
    // app started may hold the pipe open: not for long).
    if (!child.stderr.closed)
      await Promise.race([
        new Promise((resolve) => child.stderr.once("close", resolve)),
        pause(2_000),
      ]);
    if (!keepFolders) {
      rmSync(appData, { recursive: true, force: true });
      rmSync(localAppData, { recursive: true, force: true });
      for (const folder of Object.values(xdgFolders))
        rmSync(folder, { recursive: true, force: true });
    }
    errors.check({ ...exit, stopped });
  };

  const ready = new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const windows = new Map();
    // What the app asked the desktop to open, in order ("open <target>", "reveal-folder <path>").
    const opened = [];
    // Each image the tray shows, as "<png|WxH> <digest>", oldest first.
    const trayIcons = [];
    // Each desktop notification the app showed, as { title, body }, oldest first.
    const notifications = [];
    let settled = false;
    const timer = setTimeout(
      () =>
        fail(new Error(`no "window main" line within ${START_TIMEOUT_MS} ms`)),
      START_TIMEOUT_MS,
    );
    function fail(error) {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      lines.close();
      stop()
        .catch(() => {})
        .finally(() =>
          reject(
            new Error(
              `${error.message}\n--- stderr ---\n${errors.report() || errors.tail()}`,
            ),
          ),
        );
    }
    lines.on("line", (line) => {
      const request = /^(open|reveal-folder|reveal-item) (.+)$/.exec(line);
      if (request) opened.push({ action: request[1], target: request[2] });
      const icon = /^tray icon (\S+ \S+)$/.exec(line.trim());
      if (icon) trayIcons.push(icon[1]);
      const notice = /^notification (\{.*\})$/.exec(line.trim());
      if (notice) notifications.push(JSON.parse(notice[1]));
      const match = /^window (\S+) (\S+)$/.exec(line.trim());
      if (!match) return;
      windows.set(match[1], match[2]);
      if (match[1] !== "main" || settled) return;
      settled = true;
      clearTimeout(timer);
      const url = new URL(match[2]);
      resolve({
        child,
        pid: child.pid,
        spawnedAt,
        windows,
        opened,
        trayIcons,
        notifications,
        mainUrl: match[2],
        origin: url.origin,
        token: url.hash.slice(1),
        stop,
        env,
        folders: { appData, localAppData, xdgFolders },
        stderr: () => errors.tail(),
        sanitizerReport: () => errors.report(),
      });
    });
    child.once("exit", (code, signal) =>
      fail(new Error(`the app exited early (code ${code}, signal ${signal})`)),
    );
    child.once("error", (error) => fail(error));
  });
  return ready;
}

// POST /ipc/<command> from outside the page.
export async function ipc(
  app,
  command,
  args = {},
  { token = app.token, headers = {} } = {},
) {
  const response = await fetch(
    `${app.origin}/ipc/${encodeURIComponent(command)}`,
    {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "X-Trovane-Token": token,
        ...headers,
      },
      body: JSON.stringify(args),
    },
  );
  const text = await response.text();
  let body = text;
  try {
    body = JSON.parse(text);
  } catch {
    // not JSON: keep the text
  }
  return { status: response.status, body };
}

// Replaces app.config as another window would (the page follows the
// store's change event); throws when the store refuses a step.
export async function writeAppConfig(app, value) {
  const path = "config/app.config.json";
  const loaded = await ipc(app, "plugin:store|load", {
    path,
    options: { autoSave: false, defaults: {} },
  });
  if (loaded.status !== 200)
    throw new Error(`loading ${path}: ${JSON.stringify(loaded.body)}`);
  for (const [step, args] of [
    ["set", { rid: loaded.body, key: "data", value }],
    ["save", { rid: loaded.body }],
  ]) {
    const answer = await ipc(app, `plugin:store|${step}`, args);
    if (answer.status !== 200)
      throw new Error(`${step} ${path}: ${JSON.stringify(answer.body)}`);
  }
}

// How long a browser-suite step waits for the page or the app.
export const WAIT_MS = 15_000;

// Resolves after `ms` milliseconds: the step of a polling loop.
export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Brings the popover in `page` to widget `id`. The shell hears the request
// from its first render on, so it is sent again until the widget's section
// holds `ready` (a selector inside it), or shows at all without one. `emit`
// sends the event, to `app`'s bridge unless told otherwise.
export async function gotoWidget(
  app,
  page,
  id,
  { ready = null, emit = (body) => ipc(app, "plugin:event|emit", body) } = {},
) {
  await page.waitForSelector('[data-view="popover"] [role=tab]', {
    timeout: WAIT_MS,
  });
  const section = page.locator(`section[data-widget-id="${id}"]`);
  const shown = ready === null ? section : section.locator(ready);
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    await emit({ event: "trovane:goto-widget", payload: { id } });
    if ((await shown.count()) > 0) return;
    if (Date.now() > deadline)
      throw new Error(`the popover never showed ${id}`);
    await pause(200);
  }
}

// The URL the app printed for a window, once it printed it.
export async function windowUrl(app, label) {
  const deadline = Date.now() + WAIT_MS;
  while (!app.windows.has(label)) {
    if (Date.now() > deadline) throw new Error(`no "window ${label}" line`);
    await pause(50);
  }
  return app.windows.get(label);
}

// A store file of the config folder once `ready` accepts it (or the last
// value read when the wait runs out).
export async function readStoreFile(app, name, ready) {
  const folder = await ipc(app, "plugin:path|resolve_directory", {
    directory: "AppData",
  });
  const deadline = Date.now() + WAIT_MS;
  let value = null;
  while (Date.now() < deadline) {
    try {
      value = JSON.parse(
        readFileSync(join(folder.body, "config", `${name}.json`), "utf8"),
      );
      if (ready(value)) return value;
    } catch {
      // not written yet
    }
    await pause(100);
  }
  return value;
}

// A TCP port of 127.0.0.1 that nothing listens on now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createNetServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A session bus of the test's own and an unlocked gnome-keyring on it.
export async function privateKeyring(home, dataHome) {
  const bus = spawn(
    "dbus-daemon",
    ["--session", "--nofork", "--print-address=1"],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const address = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: bus.stdout });
    lines.once("line", (line) => resolve(line.trim()));
    bus.once("exit", () =>
      reject(new Error("dbus-daemon ended before it printed its address")),
    );
  });
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: dataHome,
    DBUS_SESSION_BUS_ADDRESS: address,
  };
  const keyring = spawn(
    "gnome-keyring-daemon",
    ["--unlock", "--components=secrets"],
    { env, stdio: ["pipe", "ignore", "inherit"] },
  );
  keyring.stdin.end("pass");
  await new Promise((resolve) => keyring.once("exit", resolve));
  return { address, stop: () => bus.kill("SIGTERM") };
}

// A GET as any other local client would send it, with only the given
// headers: { status, body } with the body's bytes.
export async function getBytes(url, headers = {}) {
  const response = await fetch(url, { headers });
  return {
    status: response.status,
    body: Buffer.from(await response.arrayBuffer()),
  };
}

const quiet = (file, args, options = {}) =>
  execFileSync(file, args, { stdio: ["ignore", "pipe", "pipe"], ...options });

// The scripted HTTP(S) peer (tests/peers/http_peer.py) on its three ports,
// with a test CA and the certificates it serves made in `folder`.
export async function startHttpPeer(folder) {
  const curve = [
    "-newkey",
    "ec",
    "-pkeyopt",
    "ec_paramgen_curve:prime256v1",
    "-nodes",
  ];
  quiet("openssl", [
    "req",
    "-x509",
    ...curve,
    "-keyout",
    `${folder}/ca.key`,
    "-out",
    `${folder}/ca.pem`,
    "-days",
    "2",
    "-subj",
    "/CN=Trovane Test CA",
    "-addext",
    "basicConstraints=critical,CA:TRUE",
    "-addext",
    "keyUsage=critical,keyCertSign,cRLSign",
  ]);
  quiet("openssl", [
    "req",
    ...curve,
    "-keyout",
    `${folder}/leaf.key`,
    "-out",
    `${folder}/leaf.csr`,
    "-subj",
    "/CN=localhost",
  ]);
  writeFileSync(
    `${folder}/leaf.ext`,
    "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n",
  );
  quiet("openssl", [
    "x509",
    "-req",
    "-in",
    `${folder}/leaf.csr`,
    "-CA",
    `${folder}/ca.pem`,
    "-CAkey",
    `${folder}/ca.key`,
    "-CAcreateserial",
    "-out",
    `${folder}/leaf.pem`,
    "-days",
    "2",
    "-extfile",
    `${folder}/leaf.ext`,
  ]);
  quiet("openssl", [
    "req",
    "-x509",
    ...curve,
    "-keyout",
    `${folder}/rogue.key`,
    "-out",
    `${folder}/rogue.pem`,
    "-days",
    "2",
    "-subj",
    "/CN=localhost",
  ]);
  quiet("mkfifo", [`${folder}/ready`]);
  const child = spawn(
    "python3",
    [
      fileURLToPath(new URL("../peers/http_peer.py", import.meta.url)),
      `${folder}/ready`,
      folder,
    ],
    { stdio: "ignore" },
  );
  const ports = readFileSync(`${folder}/ready`, "utf8").trim().split(" ");
  return { child, http: ports[0], https: ports[1], ca: `${folder}/ca.pem` };
}

// A plugin folder in a new temporary folder: "e2e-notes", named per language
// without a key for its name, whose view draws nothing. Answers the folder.
export function makeFolderPlugin() {
  const folder = mkdtempSync(join(tmpdir(), "trovane-e2e-plugin-"));
  writeFileSync(
    join(folder, "manifest.json"),
    JSON.stringify({
      id: "e2e-notes",
      version: "0.3.0",
      minHostApi: "0.24.0",
      entry: "index.js",
      name: { es: "Notas de prueba", en: "Test notes" },
      icon: "sticky-note",
      category: "productivity",
      hooks: [],
    }),
  );
  writeFileSync(
    join(folder, "index.js"),
    "export default { Component() { return null; } };\n",
  );
  return folder;
}

// A minisign key pair without a password made in `folder` (k.key, k.pub):
// the secret key's path and the public key's Base64 line.
export function makeSigningKey(folder) {
  quiet("minisign", [
    "-G",
    "-W",
    "-f",
    "-p",
    `${folder}/k.pub`,
    "-s",
    `${folder}/k.key`,
  ]);
  return {
    secret: `${folder}/k.key`,
    publicLine: readFileSync(`${folder}/k.pub`, "utf8").split("\n")[1],
  };
}

// Where the suite leaves its screenshots.
export const RESULTS = fileURLToPath(
  new URL("../../test-results/", import.meta.url),
);

// Saves a screenshot of `target` (a page or a locator) as RESULTS/`name`.
export async function shoot(target, name) {
  mkdirSync(RESULTS, { recursive: true });
  await target.screenshot({ path: join(RESULTS, name) });
}

// The main window's popover in `page`, in `config`'s language and theme, at
// the given size, once its page has drawn.
export async function openPopover(app, page, config, { width, height }) {
  await writeAppConfig(app, { version: 1, ...config });
  await page.setViewportSize({ width, height });
  await page.goto(app.mainUrl);
  await page.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
}
