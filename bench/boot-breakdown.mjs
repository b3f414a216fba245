// Where the popover's boot spends its time: the figure of peers.mjs
// (first byte to the "trovane:first-frame" mark, in one tab) over several
// loads, the calls made before that mark, and for the last load its
// timeline: navigation, marks, the event socket, long tasks and every
// resource (calls and chunks) as start, request sent, first byte and end,
// all in ms after the first byte. With --no-cache the browser's cache is
// off (every chunk fetched and compiled again), as for a first start.
//   cd frontend && TROVANE_BIN=… node ../bench/boot-breakdown.mjs [loads] [--no-cache]
import { launchBrowser, startApp } from "../tests/e2e/harness.mjs";

const LOADS = Number(process.argv.slice(2).find((arg) => !arg.startsWith("--")) ?? 7);
const CACHE_OFF = process.argv.includes("--no-cache");
const FIRST_FRAME_MARK = "trovane:first-frame";

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Before the page's own code: long tasks, the event socket's moments, and
// the first-frame mark told on the console (as peers.mjs does: polling for
// the mark would run Playwright's injected script in the page mid-boot).
function recordSocketAndLongTasks(mark) {
  window.__boot = { longTasks: [], socket: [] };
  new PerformanceObserver((list) => {
    if (list.getEntriesByName(mark).length > 0) console.log(mark);
  }).observe({ type: "mark" });
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__boot.longTasks.push([entry.startTime, entry.duration]);
    }).observe({ type: "longtask", buffered: true });
  } catch {
    // no long-task timing in this browser
  }
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      window.__boot.socket.push(["made", performance.now()]);
      this.addEventListener("open", () => window.__boot.socket.push(["open", performance.now()]));
      this.addEventListener("message", () => {
        if (window.__boot.socket.length < 3) window.__boot.socket.push(["first frame in", performance.now()]);
      });
    }
  };
}

function collect(mark) {
  const navigation = performance.getEntriesByType("navigation")[0];
  const base = navigation.responseStart;
  const at = (time) => Math.round((time - base) * 10) / 10;
  const frame = performance.getEntriesByName(mark)[0].startTime - base;
  const resources = performance.getEntriesByType("resource").map((entry) => ({
    name: decodeURIComponent(new URL(entry.name).pathname),
    start: at(entry.startTime),
    sent: at(entry.requestStart),
    firstByte: at(entry.responseStart),
    end: at(entry.responseEnd),
  }));
  return {
    frame,
    callsBefore: resources.filter((entry) => entry.name.startsWith("/ipc/") && entry.start < frame).length,
    navigation: { domInteractive: at(navigation.domInteractive), domContentLoaded: at(navigation.domContentLoadedEventEnd) },
    marks: performance.getEntriesByType("mark").map((entry) => [entry.name, at(entry.startTime)]),
    socket: window.__boot.socket.map(([what, time]) => [what, at(time)]),
    longTasks: window.__boot.longTasks.map(([start, duration]) => [at(start), Math.round(duration)]),
    resources,
  };
}

const [app, browser] = await Promise.all([startApp(), launchBrowser()]);
const page = browser.page;
await page.addInitScript(recordSocketAndLongTasks, FIRST_FRAME_MARK);
if (CACHE_OFF) {
  const session = await browser.context.newCDPSession(page);
  await session.send("Network.enable");
  await session.send("Network.setCacheDisabled", { cacheDisabled: true });
}
const loads = [];
try {
  for (let index = 0; index < LOADS; index += 1) {
    await page.goto("about:blank");
    const marked = page.waitForEvent("console", { predicate: (message) => message.text() === FIRST_FRAME_MARK, timeout: 30_000 });
    await page.goto(app.mainUrl);
    await marked;
    loads.push(await page.evaluate(collect, FIRST_FRAME_MARK));
  }
} finally {
  await browser.close();
  await app.stop();
}

const last = loads[loads.length - 1];
console.log(`boot${CACHE_OFF ? " (cache off)" : ""}, first byte to first frame: median ${median(loads.map((load) => load.frame)).toFixed(1)} ms (${loads.map((load) => load.frame.toFixed(1)).join(" ")})`);
console.log(`calls before the first frame: median ${median(loads.map((load) => load.callsBefore))}`);
console.log(`last load: navigation ${JSON.stringify(last.navigation)}`);
console.log(`  marks ${JSON.stringify(last.marks)}`);
console.log(`  event socket ${JSON.stringify(last.socket)}`);
console.log(`  long tasks ${JSON.stringify(last.longTasks)}`);
console.log("  start    sent   first     end  resource");
for (const entry of last.resources.sort((a, b) => a.start - b.start)) {
  if (entry.start > last.frame) break;
  const cells = [entry.start, entry.sent, entry.firstByte, entry.end].map((value) => value.toFixed(1).padStart(7));
  console.log(`${cells.join(" ")}  ${entry.name}`);
}
