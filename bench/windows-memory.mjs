// The memory the program costs on the gtk back end, as users run it: the
// release program on a display (run under tests/gtk/with-display.sh), its
// windows opened through its own commands on the main window's bridge. The
// figures are the proportional set size (PSS, /proc/<pid>/smaps_rollup) of
// the program and every process it started (WebKit's web and network
// processes): the popover alone; with five widget windows opened by
// `open_widget_window`; and after a scripted stretch of use (tab switches,
// widgets shown, windows closed and opened again, the popover hidden and
// shown) standing for USE_MINUTES of a user's, compressed into
// BENCH_USE_SECONDS. WebKit composites as on a desktop (the display's
// software GL), not as the display tests have it. Each figure prints its
// peer, the ratio and the goal.
//
// A page of a shared library or a font is shared with every other process
// on the machine that maps it, and PSS divides it among them all: another
// program's web process starting or ending between two figures moves this
// one's PSS by tens of MiB. Where the physical frames can be read
// (/proc/<pid>/pagemap, as root), each process's figure divides its pages
// only among the program's own processes instead ("own PSS": what the
// program costs as it runs alone); elsewhere it is PSS.
import { closeSync, openSync, readFileSync, readSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { ipc, pause, startApp } from "../tests/e2e/harness.mjs";

const WIDGETS = ["calc", "note", "timer", "todo", "calendar"];
// The popover's tabs' widgets the use goes through, shown one after another.
const SHOWN = ["calc", "converter", "note", "todo", "timer", "countdown", "calendar", "clipboard", "sysinfo", "quicklinks"];
const USE_MINUTES = 30;
const USE_SECONDS = Number(process.env.BENCH_USE_SECONDS ?? 120);
// A step of use every STEP_MS: one widget shown in the popover, and every
// CYCLE steps one widget window closed and opened again.
const STEP_MS = 400;
const CYCLE = 5;
// How long a widget shown in the popover for the first time is given.
const FIRST_SHOW_MS = 1_500;
// Memory at rest: sampled every SAMPLE_MS for at least a settle time until
// it moves by less than STEADY_FRACTION over STEADY_SAMPLES samples, or for
// at most SETTLE_MAX_MS beyond. The two figures the use is judged by rest
// longer (USE_REST_MS): the script engine frees what a widget left behind
// with its collections, some seconds after the page went quiet.
const SAMPLE_MS = 500;
const STEADY_SAMPLES = 6;
const STEADY_FRACTION = 0.01;
const SETTLE_MIN_MS = 4_000;
const SETTLE_MAX_MS = 30_000;
const USE_REST_MS = 30_000;
const GOAL_WINDOWS_RATIO = 1.5;
const GOAL_USE_RATIO = 1.2;

if (!process.env.DISPLAY) {
  console.log("windows memory: skipped, no DISPLAY (run under tests/gtk/with-display.sh)");
  process.exit(0);
}

const PAGE = 4096;

function pssMib(pid) {
  try {
    const match = /^Pss:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return match ? Number(match[1]) / 1024 : 0;
  } catch {
    return 0; // ended meanwhile
  }
}

// A process's resident memory as the frames of its pages that other
// processes map too (read from its page map) and the KiB of its pages that
// only it maps; null where it ended or the frames read as zero (without
// the right to see them).
function residentPages(pid) {
  let maps;
  let file;
  try {
    maps = readFileSync(`/proc/${pid}/smaps`, "utf8");
    file = openSync(`/proc/${pid}/pagemap`, "r");
  } catch {
    return null;
  }
  const frames = [];
  let aloneKib = 0;
  let seen = 0;
  try {
    // Each mapping's range, resident KiB and shared KiB. A page map entry is
    // 8 bytes a page: bit 63 set when present, the frame in bits 0-54.
    const mappings = [];
    for (const line of maps.split("\n")) {
      if (line.startsWith("Rss:")) mappings.at(-1).rss = Number(line.slice(4, -3));
      else if (line.startsWith("Shared_Clean:") || line.startsWith("Shared_Dirty:")) mappings.at(-1).shared += Number(line.slice(13, -3));
      else if (/^[0-9a-f]+-/.test(line)) {
        const [first, end] = line.slice(0, line.indexOf(" ")).split("-");
        mappings.push({ first: parseInt(first, 16) / PAGE, end: parseInt(end, 16) / PAGE, rss: 0, shared: 0 });
      }
    }
    const chunk = Buffer.alloc(8 * 65536);
    for (const { first, end, rss, shared } of mappings) {
      if (shared === 0) {
        aloneKib += rss;
        continue;
      }
      for (let page = first; page < end; page += 65536) {
        const read = readSync(file, chunk, 0, Math.min(65536, end - page) * 8, page * 8);
        for (let offset = 0; offset + 8 <= read; offset += 8) {
          const high = chunk.readUInt32LE(offset + 4);
          if ((high & 0x80000000) === 0) continue;
          const frame = (high & 0x7fffff) * 2 ** 32 + chunk.readUInt32LE(offset);
          frames.push(frame);
          if (frame !== 0) seen += 1;
        }
      }
    }
  } catch {
    return null;
  } finally {
    closeSync(file);
  }
  return frames.length > 0 && seen === 0 ? null : { frames, aloneKib };
}

// Each process's own PSS (MiB): the pages only it maps, and each page it
// shares divided among the mappings of it in these processes alone; null
// where a process's frames are unseen.
function ownPss(pids) {
  const pages = pids.map(residentPages);
  if (pages.some((each) => each === null)) return null;
  const mapped = new Map();
  for (const { frames } of pages) for (const frame of frames) mapped.set(frame, (mapped.get(frame) ?? 0) + 1);
  return pages.map(({ frames, aloneKib }) => (aloneKib * 1024 + frames.reduce((sum, frame) => sum + 1 / mapped.get(frame), 0) * PAGE) / 1048576);
}

// The program and its descendants, each with its name, PSS and own PSS
// (PSS where the frames are unseen).
function processes(root) {
  const children = new Map();
  const names = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const parent = Number(stat.slice(close + 2).split(" ")[1]);
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const visit = (pid) => {
    found.push({ pid, name: names.get(pid) ?? "?", pss: pssMib(pid) });
    for (const child of children.get(pid) ?? []) visit(child);
  };
  visit(root);
  const own = ownPss(found.map((each) => each.pid));
  for (const [index, each] of found.entries()) each.own = own ? own[index] : each.pss;
  return found;
}

const webProcesses = (all) =>
  all
    .filter((each) => each.name.startsWith("WebKitWebProces"))
    .map((each) => each.pid)
    .sort()
    .join(",");

// A figure across a web process's end (a crash, WebKit's memory limit)
// compares two processes: the bench stops instead.
function sameWebProcess(before, after, what) {
  if (webProcesses(before) !== webProcesses(after))
    throw new Error(`the web processes changed ${what} (${webProcesses(before)} before, ${webProcesses(after)} after)`);
}

const total = (all) => all.reduce((sum, each) => sum + each.own, 0);
const webProcess = (all) => all.filter((each) => each.name.startsWith("WebKitWebProces")).reduce((sum, each) => sum + each.own, 0);

// The processes once their memory stopped moving.
async function atRest(pid, settleMs = SETTLE_MIN_MS) {
  const began = Date.now();
  const totals = [];
  for (;;) {
    await pause(SAMPLE_MS);
    const all = processes(pid);
    totals.push(total(all));
    const recent = totals.slice(-STEADY_SAMPLES);
    const steady = recent.length === STEADY_SAMPLES && Math.max(...recent) - Math.min(...recent) <= STEADY_FRACTION * Math.max(...recent);
    const waited = Date.now() - began;
    if ((steady && waited >= settleMs) || waited >= settleMs + SETTLE_MAX_MS) return all;
  }
}

function show(title, all) {
  console.log(`windows memory: ${title}`);
  for (const each of all)
    console.log(`  ${String(each.pid).padStart(7)}  ${each.name.padEnd(16)}  PSS ${each.pss.toFixed(1).padStart(7)} MiB  own PSS ${each.own.toFixed(1).padStart(7)} MiB`);
  console.log(`  total own PSS ${total(all).toFixed(1)} MiB in ${all.length} processes`);
}

async function call(app, command, args) {
  const answer = await ipc(app, command, args);
  if (answer.status !== 200) throw new Error(`${command} answered ${answer.status}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

// Shows the popover on the widget's tab, as a launch does.
const showInPopover = (app, id) => call(app, "popover_action", { action: "goto-widget", id });

const openWidget = (app, id) => call(app, "open_widget_window", { id, title: id, width: 560, height: 640, resizable: true, focus: false });

// The program's log, where each page notes its first painted frame.
function logText(app) {
  const folder = app.folders.localAppData;
  for (const entry of readdirSync(folder, { recursive: true })) {
    if (entry.endsWith("trovane.log")) return readFileSync(join(folder, entry), "utf8");
  }
  return "";
}

// Resolves once the window's page painted its first frame since `since`
// frames of it were logged.
async function firstFrame(app, label, since = 0) {
  const deadline = Date.now() + SETTLE_MAX_MS;
  for (;;) {
    if (framesOf(app, label) > since) return;
    if (Date.now() > deadline) throw new Error(`the page of ${label} painted no frame within ${SETTLE_MAX_MS} ms`);
    await pause(50);
  }
}

const framesOf = (app, label) => logText(app).split(`label=${label} `).length - 1;

// Opens the widget's window again after closing it, once its new page drew.
async function reopen(app, id) {
  const label = `widget-${id}`;
  const frames = framesOf(app, label);
  await call(app, "plugin:window|close", { label });
  await openWidget(app, id);
  await firstFrame(app, label, frames);
}

// Stands for USE_MINUTES of use: the popover goes through its widgets (and
// comes back when it was put away), and the widget windows are closed and
// opened again in turn.
async function use(app) {
  const ends = Date.now() + USE_SECONDS * 1000;
  for (let step = 0; Date.now() < ends; step += 1) {
    await showInPopover(app, SHOWN[step % SHOWN.length]);
    if (step % CYCLE === CYCLE - 1) {
      await reopen(app, WIDGETS[Math.floor(step / CYCLE) % WIDGETS.length]);
    }
    if (step % (CYCLE * 4) === CYCLE * 2) await call(app, "park_popover", {});
    await pause(STEP_MS);
  }
}

const rows = [];
function row(name, value, peer, goal) {
  const ratio = value / peer.value;
  rows.push([
    name,
    `${value.toFixed(1)} MiB`,
    `${peer.value.toFixed(1)} MiB (${peer.name})`,
    `${ratio.toFixed(2)}×`,
    `≤ ${goal}×`,
    ratio <= goal ? "meets" : "misses",
  ]);
}

function print() {
  const header = ["figure", "trovane", "peer", "ratio", "goal", ""];
  const widths = header.map((title, column) => Math.max(title.length, ...rows.map((cells) => cells[column].length)));
  const line = (cells) => cells.map((cell, column) => cell.padEnd(widths[column])).join("  ").trimEnd();
  console.log(line(header));
  for (const cells of rows) console.log(line(cells));
}

delete process.env.WEBKIT_DISABLE_COMPOSITING_MODE;
const app = await startApp({ host: "gtk" });
try {
  await showInPopover(app, WIDGETS[0]);
  await firstFrame(app, "main");
  const alone = await atRest(app.pid);
  show("the popover alone", alone);

  for (const id of WIDGETS) await openWidget(app, id);
  for (const id of WIDGETS) await firstFrame(app, `widget-${id}`);
  const windows = await atRest(app.pid);
  show(`the popover and ${WIDGETS.length} widget windows`, windows);

  // The widgets the use goes through, each shown once: their code and
  // what they hold once shown are the measure the use is held to.
  for (const id of SHOWN) {
    await showInPopover(app, id);
    await pause(FIRST_SHOW_MS);
  }
  const shown = await atRest(app.pid, USE_REST_MS);
  show(`and the popover's widgets each shown once`, shown);

  await use(app);
  const used = await atRest(app.pid, USE_REST_MS);
  show(`after ${USE_MINUTES} minutes of use in ${USE_SECONDS} s`, used);
  sameWebProcess(alone, used, "during the run");

  const popover = { name: "popover alone", value: total(alone) };
  row(`gtk: popover + ${WIDGETS.length} widget windows, total own PSS`, total(windows), popover, GOAL_WINDOWS_RATIO);
  row(`gtk: after ${USE_MINUTES} min of use (in ${USE_SECONDS} s), total own PSS`, total(used), { name: "first shown", value: total(shown) }, GOAL_USE_RATIO);
  row(`gtk: after ${USE_MINUTES} min of use, web process own PSS`, webProcess(used), { name: "first shown", value: webProcess(shown) }, GOAL_USE_RATIO);
} finally {
  await app.stop();
}
print();
