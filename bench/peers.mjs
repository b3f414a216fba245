// The app's figures beside a peer's, measured in one run against
// 127.0.0.1: start-up and memory against nginx, a second launch's hand-over
// against `nginx -s`, a trivial command under wrk against nginx answering
// `return 200 '{}'`, store writes against a C atomic write on the same disk,
// and the popover's boot in headless Chromium against a trivial page (with
// the browser's cache and without). Every
// loop is bounded; every server started here is stopped here. Prints each
// figure with its peer, the ratio and the goal; judges nothing else. Starts
// and hand-overs are timed by bench/launch_timer.c, not by Node's spawn and
// event loop, whose own floor would be most of the figure. BENCH_PARTS
// names the parts to run, separated by commas (all of PARTS by default).
import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createConnection } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { brotliCompressSync, constants as zlib } from "node:zlib";
import { acceptTerms, appBinary, freePort, ipc, launchBrowser, pause, startApp } from "../tests/e2e/harness.mjs";

const run = promisify(execFile);
const NGINX = "/usr/sbin/nginx";
const WRK = "/usr/bin/wrk";
const LOAD_SECONDS = 5;
// Short loads taken in turn with and without a store writer beside them.
const BESIDE_WINDOWS = 5;
const BESIDE_SECONDS = 1;
const START_RUNS = 7;
const HANDOVER_LAUNCHES = 5;
const FLOOR_RUNS = 21;
const PAGE_LOADS = 9;
const ALERT_RUNS = 7;
// How far ahead of now each run's alarm is due.
const ALERT_LEAD_MS = 300;
const STORE_WRITES = 800;
const STORE_ROUNDS = 4;
const CONNECT_TRIES = 20_000;
const FIRST_FRAME_MARK = "trovane:first-frame";
const CLOCK_TICKS = 100; // USER_HZ on Linux
const DIST = new URL("../frontend/dist/", import.meta.url);

const LARGE_SET_BYTES = 5_000_000;
const LARGE_SETS = 15;

const BURST_CLIENTS = 32;
const BURST_CALLS = 300;
const SETTLE_MS = 8_000;

const PARTS = ["start", "handover", "command", "beside", "store", "large", "threads", "boot", "alert", "entry"];
const chosen = new Set((process.env.BENCH_PARTS ?? PARTS.join(",")).split(",").filter(Boolean));
for (const part of chosen) if (!PARTS.includes(part)) throw new Error(`BENCH_PARTS: unknown part ${part} (known: ${PARTS.join(", ")})`);
const wanted = (part) => chosen.has(part);

const rows = [];

// One printed row: the app's figure, the peer's, and the goal: a bound on the
// app's own figure (at_most), on app / peer (ratio_at_most, ratio_at_least),
// or none.
function row(name, unit, app, peer, goal) {
  rows.push({ name, unit, app, peer, goal });
}

function threadCount(pid) {
  return readdirSync(`/proc/${pid}/task`).length;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function status(pid, field) {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB$`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return match ? Number(match[1]) / 1024 : NaN;
}

// User plus system time of a process, in seconds.
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = createConnection({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

// Runs launch_timer (bench/launch_timer.c) and answers the numbers it prints.
async function launchTimer(mode, operand, command, env = process.env) {
  const binary = process.env.TROVANE_LAUNCH_TIMER;
  if (!binary) throw new Error("TROVANE_LAUNCH_TIMER must name the launch-timer program");
  const { stdout } = await run(binary, [mode, String(operand), "--", ...command], { env });
  return stdout.trim().split(" ").map(Number);
}

// nginx in one process (no master, one worker loop), as the app is one
// process; its own folder for the configuration, the pid file, the logs and
// the trivial page, on a free port.
async function nginxSetUp() {
  const folder = mkdtempSync(join(tmpdir(), "trovane-bench-nginx-"));
  const port = await freePort();
  mkdirSync(join(folder, "www"));
  writeFileSync(
    join(folder, "www", "index.html"),
    `<!doctype html><html><head><meta charset="utf-8"><title>peer</title></head><body><p>ok</p>` +
      `<script>requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("${FIRST_FRAME_MARK}")));</script></body></html>`,
  );
  const config = join(folder, "nginx.conf");
  writeFileSync(
    config,
    `daemon off;
master_process off;
worker_processes 1;
pid ${folder}/nginx.pid;
error_log ${folder}/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path ${folder}/body;
  client_max_body_size 64m;
  server {
    listen 127.0.0.1:${port};
    location = /ipc/is_dev_build { default_type application/json; return 200 '{}'; }
    location / { root ${folder}/www; }
  }
}
`,
  );
  const args = ["-p", folder, "-c", config, "-e", join(folder, "error.log")];
  return { folder, port, args };
}

async function startNginx() {
  const { folder, port, args } = await nginxSetUp();
  const child = spawn(NGINX, args, { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  let up = false;
  for (let attempt = 0; attempt < CONNECT_TRIES && child.exitCode === null && !up; attempt += 1) up = await canConnect(port);
  if (!up) {
    child.kill("SIGKILL");
    throw new Error(`nginx did not start: ${stderr}`);
  }
  return {
    pid: child.pid,
    port,
    folder,
    origin: `http://127.0.0.1:${port}`,
    args,
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGQUIT");
        await exited;
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// Fresh nginx starts, each in a folder of its own: the median spawn to the
// first accepted connection, and the median peak memory then.
async function nginxStarts(mode = "accept") {
  const times = [];
  const peaks = [];
  for (let index = 0; index < START_RUNS; index += 1) {
    const { folder, port, args } = await nginxSetUp();
    try {
      const [ms, kib] = await launchTimer(mode, port, [NGINX, ...args]);
      times.push(ms);
      peaks.push(kib / 1024);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }
  return { ms: median(times), mib: median(peaks) };
}

// Fresh headless starts, each with fresh folders (the terms accepted, as the
// browser suite's starts have them): the median spawn to the "window main"
// line, and the median peak memory of the instance then.
async function appStarts(mode = "line") {
  const times = [];
  const peaks = [];
  for (let index = 0; index < START_RUNS; index += 1) {
    const folders = {};
    for (const name of ["APPDATA", "LOCALAPPDATA", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"])
      folders[name] = mkdtempSync(join(tmpdir(), "trovane-bench-start-"));
    try {
      acceptTerms(folders.APPDATA);
      const [ms, kib] = await launchTimer(mode, "window main ", [appBinary(), "--host=headless"], { ...process.env, ...folders });
      times.push(ms);
      peaks.push(kib / 1024);
    } finally {
      for (const folder of Object.values(folders)) rmSync(folder, { recursive: true, force: true });
    }
  }
  return { ms: median(times), mib: median(peaks) };
}

// The same request for both servers: a POST of "{}" with the window's token.
function wrkScript(folder, token) {
  const path = join(folder, "post.lua");
  writeFileSync(
    path,
    `wrk.method = "POST"\nwrk.body = "{}"\nwrk.headers["Content-Type"] = "application/json"\nwrk.headers["X-Trovane-Token"] = "${token}"\n`,
  );
  return path;
}

function wrkMicros(text) {
  const match = /^([\d.]+)(us|ms|s)$/.exec(text);
  if (!match) return NaN;
  const scale = { us: 1, ms: 1000, s: 1_000_000 }[match[2]];
  return Number(match[1]) * scale;
}

// One wrk run against `url`; the server's CPU time is read around it.
async function load(url, script, connections, pid, seconds = LOAD_SECONDS) {
  const threads = Math.min(connections, 4);
  const cpuBefore = cpuSeconds(pid);
  const { stdout } = await run(WRK, ["-t", String(threads), "-c", String(connections), "-d", `${seconds}s`, "--latency", "-s", script, url]);
  const cpu = cpuSeconds(pid) - cpuBefore;
  const requests = Number(/(\d+) requests in/.exec(stdout)?.[1] ?? NaN);
  const failed = Number(/Non-2xx or 3xx responses: (\d+)/.exec(stdout)?.[1] ?? 0);
  const errors = /Socket errors: (.*)/.exec(stdout)?.[1] ?? null;
  if (failed > 0 || errors !== null) console.log(`bench: ${url} at ${connections}: ${failed} failed answers; socket errors: ${errors ?? "none"}`);
  return {
    p50: wrkMicros(/^\s+50%\s+(\S+)$/m.exec(stdout)?.[1] ?? ""),
    p99: wrkMicros(/^\s+99%\s+(\S+)$/m.exec(stdout)?.[1] ?? ""),
    rps: Number(/Requests\/sec:\s+([\d.]+)/.exec(stdout)?.[1] ?? NaN),
    cpuMicros: (cpu / requests) * 1_000_000,
  };
}

// A client that replaces a store file over and over until stopped:
// bench/store_client.c, so that the writer's own runtime does not compete
// with the load for the machine's processors.
function storeWriter(app, rid) {
  const client = process.env.TROVANE_STORE_CLIENT;
  if (!client) throw new Error("TROVANE_STORE_CLIENT must name the store-client program");
  const child = spawn(client, [new URL(app.origin).port, app.token, String(rid), "0", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once("close", resolve));
  return {
    async stop() {
      child.kill("SIGTERM");
      const code = await exited;
      if (code !== 0) throw new Error(`the store writer failed (${code}): ${stderr}`);
      return Number(stdout.trim().split(" ")[0]);
    },
  };
}

async function openStore(app, name) {
  const answer = await ipc(app, "plugin:store|load", { path: `config/${name}.json`, options: { autoSave: false, defaults: {} } });
  if (answer.status !== 200) throw new Error(`plugin:store|load answered ${answer.status}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

// The store's writes and the C floor's take turns in rounds, so that what
// else the disk does at the time weighs on both alike. The store is written
// by bench/store_client.c (a set and a save per write, over one kept-alive
// connection), not by Node's fetch, whose own cost per call would be most of
// the figure; then saved as often again with no set before each save. The
// file has its final size from the first write on.
async function storeWrites(app) {
  const binary = process.env.TROVANE_ATOMIC_WRITE;
  if (!binary) throw new Error("TROVANE_ATOMIC_WRITE must name the atomic-write program");
  const client = process.env.TROVANE_STORE_CLIENT;
  if (!client) throw new Error("TROVANE_STORE_CLIENT must name the store-client program");
  const rid = await openStore(app, "bench-writes");
  const port = new URL(app.origin).port;
  const appData = (await ipc(app, "plugin:path|resolve_directory", { directory: "AppData" })).body;
  const folder = join(appData, "config");
  const perRound = STORE_WRITES / STORE_ROUNDS;
  let appSeconds = 0;
  let saveSeconds = 0;
  let floorSeconds = 0;
  let bytes = 0;
  for (let round = 0; round < STORE_ROUNDS; round += 1) {
    const written = await run(client, [port, app.token, String(rid), String(perRound), String(round * perRound)]);
    appSeconds += Number(written.stdout.trim().split(" ")[1]);
    bytes = statSync(join(folder, "bench-writes.json")).size;
    const floor = await run(binary, [folder, String(bytes), String(perRound)]);
    floorSeconds += Number(floor.stdout.trim().split(" ")[1]);
    const saved = await run(client, ["saves", port, app.token, String(rid), String(perRound)]);
    saveSeconds += Number(saved.stdout.trim().split(" ")[1]);
  }
  const milliseconds = (seconds) => (seconds * 1000) / STORE_WRITES;
  return {
    rate: STORE_WRITES / appSeconds,
    floor: STORE_WRITES / floorSeconds,
    saveMs: milliseconds(saveSeconds),
    floorMs: milliseconds(floorSeconds),
    bytes,
  };
}

// First byte of the page to its first painted frame, in milliseconds (the
// median of a few loads in one tab). Each load starts from a blank page: a
// second goto to the same address with a fragment only scrolls, it loads
// nothing. The page tells of its mark on the console, from an observer set
// before any of its own scripts: polling for the mark would run Playwright's
// injected script in the page while the boot is still going on.
const told = new WeakSet();
async function pageBoot(page, url) {
  if (!told.has(page)) {
    told.add(page);
    await page.addInitScript((mark) => {
      new PerformanceObserver((list) => {
        if (list.getEntriesByName(mark).length > 0) console.log(mark);
      }).observe({ type: "mark" });
    }, FIRST_FRAME_MARK);
  }
  const figures = [];
  for (let index = 0; index < PAGE_LOADS; index += 1) {
    await page.goto("about:blank");
    const marked = page.waitForEvent("console", { predicate: (message) => message.text() === FIRST_FRAME_MARK, timeout: 30_000 });
    await page.goto(url);
    await marked;
    figures.push(
      await page.evaluate((mark) => {
        const navigation = performance.getEntriesByType("navigation")[0];
        return performance.getEntriesByName(mark)[0].startTime - navigation.responseStart;
      }, FIRST_FRAME_MARK),
    );
  }
  return median(figures);
}

// The calls the popover's page made before its first frame, counted from
// the page's resource timing on its last load in `page`.
function callsBeforeFirstFrame(page) {
  return page.evaluate((mark) => {
    const frame = performance.getEntriesByName(mark)[0].startTime;
    return performance
      .getEntriesByType("resource")
      .filter((entry) => new URL(entry.name).pathname.startsWith("/ipc/") && entry.startTime < frame).length;
  }, FIRST_FRAME_MARK);
}

// An alarm due shortly fires into its card window: from the alarm's moment
// to the card painted in that window's page (two animation frames after the
// card is in the document), by the wall clock both sides share; the window's
// page opens as soon as the window line is out, as a desktop window loads its
// page at once. Two situations, the median of the runs of each:
// - as on the desktop, where every window shares the popover's web process,
//   which has read and compiled the page's code when it loaded the popover:
//   one app, whose popover page the browser loads first (as the boot's
//   figure does: loads enough for Chromium to keep the scripts' compiled
//   code), then alarms one after another, each dismissed before the next;
// - cold: each run a fresh app, whose window page is the first of its origin,
//   so nothing of it is cached or compiled yet.
function watchAlertCards(page) {
  return page.addInitScript(() => {
    const observer = new MutationObserver(() => {
      if (document.querySelector('[data-alert-view="card"] [data-alert-id]') === null) return;
      observer.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => console.log(`alert-card ${Date.now()}`)));
    });
    observer.observe(document, { childList: true, subtree: true });
  });
}

// One alarm fired into its card window; answers the ms from its moment to the painted card.
async function alertCardOnce(app, page, id) {
  await page.goto("about:blank");
  app.windows.delete("alarm-block");
  const atMs = Date.now() + ALERT_LEAD_MS;
  const alarm = { id, at_ms: atMs, label: "Bench", sound: "glass", loud: false, notify: false, blocking: true, level: "blocking", actions: ["done"] };
  const pushed = await ipc(app, "set_alarms", { items: [alarm] });
  if (pushed.status !== 200) throw new Error(`set_alarms answered ${pushed.status}: ${JSON.stringify(pushed.body)}`);
  while (!app.windows.has("alarm-block")) {
    if (Date.now() > atMs + 30_000) throw new Error("the alarm's card window never opened");
    await pause(1);
  }
  const painted = page.waitForEvent("console", { predicate: (message) => message.text().startsWith("alert-card "), timeout: 30_000 });
  await page.goto(app.windows.get("alarm-block"));
  return Number((await painted).text().slice("alert-card ".length)) - atMs;
}

async function alertCardsSharingThePopover(page) {
  const app = await startApp();
  try {
    await pageBoot(page, app.mainUrl);
    const figures = [];
    for (let index = 0; index < ALERT_RUNS; index += 1) {
      const id = `bench-${index}`;
      figures.push(await alertCardOnce(app, page, id));
      const dismissed = await ipc(app, "dismiss_alarm", { id });
      if (dismissed.status !== 200) throw new Error(`dismiss_alarm answered ${dismissed.status}: ${JSON.stringify(dismissed.body)}`);
      for (let tries = 0; (await ipc(app, "alert_list")).body.length > 0; tries += 1) {
        if (tries > 3000) throw new Error("the dismissed alarm's card stayed");
        await pause(1);
      }
    }
    return median(figures);
  } finally {
    await app.stop();
  }
}

async function alertCardsCold(page) {
  const figures = [];
  for (let index = 0; index < ALERT_RUNS; index += 1) {
    const app = await startApp();
    try {
      figures.push(await alertCardOnce(app, page, `bench-${index}`));
    } finally {
      await app.stop();
    }
  }
  return median(figures);
}

// The entry script with the chunks index.html preloads beside it: the code
// the page evaluates before any of its own runs.
function entryChunkBytes() {
  const html = readFileSync(new URL("index.html", DIST), "utf8");
  const entry = /<script type="module"[^>]*src="\/([^"]+)"/.exec(html)?.[1];
  if (!entry) throw new Error("no entry script in dist/index.html");
  const preloaded = [...html.matchAll(/<link rel="modulepreload"[^>]*href="\/([^"]+)"/g)].map((match) => match[1]);
  const bytes = Buffer.concat([entry, ...preloaded].map((file) => readFileSync(new URL(file, DIST))));
  const lazy = readdirSync(new URL("assets/", DIST)).filter((name) => name.endsWith(".js")).length - 1 - preloaded.length;
  return { brotli: brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } }).length, lazy };
}

function format(value, unit) {
  if (value === null || value === undefined) return "—";
  if (!Number.isFinite(value)) return "n/a";
  const digits = Math.abs(value) >= 100 ? 0 : Math.abs(value) >= 10 ? 1 : 2;
  return `${value.toFixed(digits)} ${unit}`;
}

function verdict({ app, peer, goal }) {
  if (goal === null) return "";
  if (!Number.isFinite(app)) return "n/a";
  if (goal.at_most !== undefined) return app <= goal.at_most ? "meets" : "misses";
  const ratio = app / peer;
  if (goal.ratio_at_most !== undefined) return ratio <= goal.ratio_at_most ? "meets" : "misses";
  return ratio >= goal.ratio_at_least ? "meets" : "misses";
}

function goalText(goal, unit) {
  if (goal === null) return "—";
  if (goal.at_most !== undefined) return `≤ ${goal.at_most} ${unit}`;
  if (goal.ratio_at_most !== undefined) return `≤ ${goal.ratio_at_most}× peer`;
  return `≥ ${goal.ratio_at_least}× peer`;
}

function print() {
  const table = rows.map((entry) => [
    entry.name,
    format(entry.app, entry.unit),
    entry.peer === null ? "—" : format(entry.peer.value, entry.unit) + ` (${entry.peer.name})`,
    entry.peer === null || !Number.isFinite(entry.peer.value) ? "—" : `${(entry.app / entry.peer.value).toFixed(2)}×`,
    goalText(entry.goal, entry.unit),
    verdict({ app: entry.app, peer: entry.peer?.value, goal: entry.goal }),
  ]);
  const header = ["figure", "trovane", "peer", "ratio", "goal", ""];
  const widths = header.map((title, column) => Math.max(title.length, ...table.map((line) => line[column].length)));
  const line = (cells) => cells.map((cell, column) => cell.padEnd(widths[column])).join("  ").trimEnd();
  console.log(line(header));
  for (const cells of table) console.log(line(cells));
}

const work = mkdtempSync(join(tmpdir(), "trovane-bench-"));
const stops = [];
try {
  if (wanted("start")) {
    // Start-up and memory, each process fresh, timed from a C spawn; its floor
    // is what spawning /bin/true to its exit costs by the same timer.
    const [spawnFloor] = await launchTimer("exit", FLOOR_RUNS, ["/bin/true"]);
    row("spawn floor (/bin/true to exit)", "ms", spawnFloor, null, null);
    const appStart = await appStarts();
    const nginxStart = await nginxStarts();
    const startRuns = `median of ${START_RUNS}`;
    row(`headless start to first window line (${startRuns})`, "ms", appStart.ms, { name: "nginx, to first accept", value: nginxStart.ms }, { at_most: 15 });
    row("peak memory after start", "MiB", appStart.mib, { name: "nginx", value: nginxStart.mib }, { at_most: 15 });
    // Like for like: spawn to the first command answered (the window's
    // address read from its line, then one call), against nginx's first
    // answered request; the peak memory at that moment.
    const appCall = await appStarts("call");
    const nginxCall = await nginxStarts("call-port");
    row(`headless start to first command answered (${startRuns})`, "ms", appCall.ms, { name: "nginx, to first answer", value: nginxCall.ms }, { ratio_at_most: 1 });
    row("peak memory at the first answer", "MiB", appCall.mib, { name: "nginx", value: nginxCall.mib }, { at_most: 15 });
  }

  // The instances the other figures use.
  let nginx = null;
  if (["handover", "command", "large", "boot"].some(wanted)) {
    nginx = await startNginx();
    stops.push(() => nginx.stop());
  }
  const app = await startApp();
  stops.push(() => app.stop());
  const threadsAtStart = threadCount(app.pid);

  if (wanted("handover")) {
    // A second launch hands over to the first and leaves.
    const [handover] = await launchTimer("exit", HANDOVER_LAUNCHES, [appBinary(), "--host=headless"], app.env);
    const [signal] = await launchTimer("exit", HANDOVER_LAUNCHES, [NGINX, ...nginx.args, "-s", "reopen"]);
    row(`second launch hands over (median of ${HANDOVER_LAUNCHES})`, "ms", handover, { name: "nginx -s reopen", value: signal }, { at_most: 10 });
  }

  // A trivial command under the same load generator.
  const script = wrkScript(work, app.token);
  const appUrl = `${app.origin}/ipc/is_dev_build`;
  const warm = await ipc(app, "is_dev_build");
  if (warm.status !== 200) throw new Error(`is_dev_build answered ${warm.status}`);
  if (wanted("command")) {
    const peerUrl = `${nginx.origin}/ipc/is_dev_build`;
    const appOne = await load(appUrl, script, 1, app.pid);
    const peerOne = await load(peerUrl, script, 1, nginx.pid);
    const appMany = await load(appUrl, script, 16, app.pid);
    const peerMany = await load(peerUrl, script, 16, nginx.pid);
    const peerName = "nginx return 200";
    // The goals: p50 on one connection within 1.3× (the hop to the event
    // loop is the floor), CPU per request within 1.5× at 1 and 16, and at
    // least nginx's requests/s at 16; the other figures are shown only.
    row("command p50, 1 connection", "µs", appOne.p50, { name: peerName, value: peerOne.p50 }, { ratio_at_most: 1.3 });
    row("command p99, 1 connection", "µs", appOne.p99, { name: peerName, value: peerOne.p99 }, null);
    row("requests/s, 1 connection", "/s", appOne.rps, { name: peerName, value: peerOne.rps }, null);
    row("CPU per request, 1 connection", "µs", appOne.cpuMicros, { name: peerName, value: peerOne.cpuMicros }, { ratio_at_most: 1.5 });
    row("command p50, 16 connections", "µs", appMany.p50, { name: peerName, value: peerMany.p50 }, null);
    row("command p99, 16 connections", "µs", appMany.p99, { name: peerName, value: peerMany.p99 }, null);
    row("requests/s, 16 connections", "/s", appMany.rps, { name: peerName, value: peerMany.rps }, { ratio_at_least: 1 });
    row("CPU per request, 16 connections", "µs", appMany.cpuMicros, { name: peerName, value: peerMany.cpuMicros }, { ratio_at_most: 1.5 });
  }

  if (wanted("beside")) {
    // The same command while another client writes a store, in short windows
    // taken in turn with ones without the writer, so that the machine's other
    // work weighs on both sides alike; the median window of each side.
    const writerStore = await openStore(app, "bench-writer");
    const quiet = [];
    const busy = [];
    let written = 0;
    for (let window = 0; window < BESIDE_WINDOWS; window += 1) {
      quiet.push(await load(appUrl, script, 1, app.pid, BESIDE_SECONDS));
      const writer = storeWriter(app, writerStore);
      busy.push(await load(appUrl, script, 1, app.pid, BESIDE_SECONDS));
      written += await writer.stop();
    }
    console.log(`bench: ${written} store writes ran beside the loaded command`);
    const beside = `median of ${BESIDE_WINDOWS} windows in turn`;
    for (const field of ["p50", "p99"]) {
      const withWriter = median(busy.map((figures) => figures[field]));
      const without = median(quiet.map((figures) => figures[field]));
      row(`command ${field} beside a store writer (${beside})`, "µs", withWriter, { name: "trovane without writer", value: without }, { ratio_at_most: 1.3 });
    }
  }

  if (wanted("store")) {
    // Store writes against the C floor, same folder, same size.
    const store = await storeWrites(app);
    const floorName = `C temp+fsync+rename, ${STORE_ROUNDS} rounds in turn`;
    row(`store writes (${store.bytes} B file)`, "/s", store.rate, { name: floorName, value: store.floor }, { ratio_at_least: 0.8 });
    row(`store save alone (${store.bytes} B file)`, "ms", store.saveMs, { name: floorName, value: store.floorMs }, { ratio_at_most: 1.15 });
  }
  if (wanted("large")) {
    // One store set of a 5 MB string, sent whole by bench/store_client.c and
    // timed to its answer, against nginx taking the same request and
    // discarding its body.
    const client = process.env.TROVANE_STORE_CLIENT;
    if (!client) throw new Error("TROVANE_STORE_CLIENT must name the store-client program");
    const rid = await openStore(app, "bench-large");
    const sets = async (port, token, command) => {
      const { stdout } = await run(client, ["large", String(port), token, String(rid), String(LARGE_SET_BYTES), String(LARGE_SETS), command]);
      return Number(stdout.trim().split(" ")[0]);
    };
    const ours = await sets(new URL(app.origin).port, app.token, encodeURIComponent("plugin:store|set"));
    const theirs = await sets(nginx.port, app.token, "is_dev_build");
    row(
      `store set of ${LARGE_SET_BYTES / 1e6} MB (median of ${LARGE_SETS})`,
      "ms",
      ours,
      { name: "nginx reading the same request", value: theirs },
      { at_most: 10 },
    );
    // The same 5 MB string read back with a store get, against nginx serving
    // the answer's bytes as a file; both fetched whole by Node, in turn.
    const getUrl = `${app.origin}/ipc/${encodeURIComponent("plugin:store|get")}`;
    const get = () =>
      fetch(getUrl, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Trovane-Token": app.token },
        body: JSON.stringify({ rid, key: "large" }),
      });
    const answer = await (await get()).text();
    writeFileSync(join(nginx.folder, "www", "large.json"), answer);
    const fileUrl = `http://127.0.0.1:${nginx.port}/large.json`;
    const timedFetch = async (fetchOnce) => {
      const began = performance.now();
      const text = await (await fetchOnce()).text();
      if (text.length !== answer.length) throw new Error(`a read answered ${text.length} bytes, not ${answer.length}`);
      return performance.now() - began;
    };
    const ourGets = [];
    const theirGets = [];
    for (let index = 0; index < LARGE_SETS; index += 1) {
      ourGets.push(await timedFetch(get));
      theirGets.push(await timedFetch(() => fetch(fileUrl)));
    }
    row(
      `store get of ${LARGE_SET_BYTES / 1e6} MB (median of ${LARGE_SETS})`,
      "ms",
      median(ourGets),
      { name: "nginx serving the same bytes", value: median(theirGets) },
      { ratio_at_most: 2 },
    );
  }
  if (wanted("threads")) {
    // A burst of mixed calls (on the loop, on the workers, on the blocking
    // pool) from many clients at once raises the runtime's threads; once the
    // burst is over they settle back.
    const folder = mkdtempSync(join(tmpdir(), "trovane-bench-burst-"));
    const mixed = [
      ["is_dev_build", {}],
      ["process_memory", {}],
      ["list_folder", { path: folder, extensions: null, limit: null }],
    ];
    await Promise.all(
      Array.from({ length: BURST_CLIENTS }, async (_, client) => {
        for (let index = 0; index < BURST_CALLS; index += 1) {
          const [command, args] = mixed[(client + index) % mixed.length];
          const answer = await ipc(app, command, args);
          if (answer.status !== 200) throw new Error(`${command} answered ${answer.status}: ${JSON.stringify(answer.body)}`);
        }
      }),
    );
    const afterBurst = threadCount(app.pid);
    const settleStart = performance.now();
    let settled = afterBurst;
    while (performance.now() - settleStart < SETTLE_MS && settled > threadsAtStart + 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      settled = threadCount(app.pid);
    }
    rmSync(folder, { recursive: true, force: true });
    const calls = BURST_CLIENTS * BURST_CALLS;
    row(`threads right after ${calls} mixed calls from ${BURST_CLIENTS} clients`, "threads", afterBurst, { name: "at start", value: threadsAtStart }, null);
    row(`threads ${((performance.now() - settleStart) / 1000).toFixed(1)} s after the burst`, "threads", settled, { name: "at start", value: threadsAtStart }, null);
  }
  if (nginx) row("peak memory after the load", "MiB", status(app.pid, "VmHWM"), { name: "nginx", value: status(nginx.pid, "VmHWM") }, null);

  if (wanted("boot")) {
    // The popover's own boot, and a trivial page's, in one browser.
    const browser = await launchBrowser();
    stops.push(() => browser.close());
    const popover = await pageBoot(browser.page, app.mainUrl);
    const calls = await callsBeforeFirstFrame(browser.page);
    const trivial = await pageBoot(browser.page, `${nginx.origin}/index.html`);
    row("popover boot, first byte to first frame", "ms", popover, { name: "trivial page", value: trivial }, { at_most: 60 });
    row("popover boot, bridge calls before the first frame", "calls", calls, null, { at_most: 20 });
    // The same with the browser's cache off, as at a first start: every chunk fetched and compiled again.
    const session = await browser.context.newCDPSession(browser.page);
    await session.send("Network.enable");
    await session.send("Network.setCacheDisabled", { cacheDisabled: true });
    const popoverCold = await pageBoot(browser.page, app.mainUrl);
    const trivialCold = await pageBoot(browser.page, `${nginx.origin}/index.html`);
    await session.detach();
    row("popover boot, cache off", "ms", popoverCold, { name: "trivial page, cache off", value: trivialCold }, { at_most: 120 });
  }

  if (wanted("alert")) {
    const browser = await launchBrowser();
    stops.push(() => browser.close());
    await watchAlertCards(browser.page);
    const shared = await alertCardsSharingThePopover(browser.page);
    const cold = await alertCardsCold(browser.page);
    row(`alert card painted after its alarm fires, popover loaded (median of ${ALERT_RUNS})`, "ms", shared, { name: "cold page", value: cold }, { at_most: 100 });
  }

  if (wanted("entry")) {
    const entry = entryChunkBytes();
    row(`entry chunk, brotli (${entry.lazy} lazy chunks beside it)`, "KB", entry.brotli / 1000, null, { at_most: 90 });
  }
} finally {
  for (const stop of stops.reverse()) await stop().catch((error) => console.error(`bench: stopping: ${error.message}`));
  rmSync(work, { recursive: true, force: true });
}
print();
