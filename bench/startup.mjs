// Start-up figures of the app started headless: spawn to the main page's
// first answered command, bridge round trip of a trivial command, and the
// back end's resident memory. Prints the figures; judges nothing.
import { readFileSync } from "node:fs";
import { ipc, launchBrowser, startApp } from "../tests/e2e/harness.mjs";

const ROUND_TRIPS = 10_000;
const WAIT_MS = 30_000;

function percentile(sorted, fraction) {
  const index = Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1);
  return sorted[Math.max(0, index)];
}

function residentKib(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const match = /^VmRSS:\s+(\d+)\s+kB$/m.exec(status);
  return match ? Number(match[1]) : NaN;
}

// The browser is up before the clock starts, so its own start-up is not counted.
const browser = await launchBrowser();
let app;
try {
  app = await startApp();
  await browser.page.goto(app.mainUrl);
  await browser.page.waitForSelector('html[data-first-call="1"]', { state: "attached", timeout: WAIT_MS });
  const firstCallMs = performance.now() - app.spawnedAt;
  const rssKib = residentKib(app.pid);

  // Warm the connection before measuring.
  for (let i = 0; i < 100; i += 1) await ipc(app, "is_dev_build");
  const latencies = new Float64Array(ROUND_TRIPS);
  for (let i = 0; i < ROUND_TRIPS; i += 1) {
    const started = performance.now();
    const answer = await ipc(app, "is_dev_build");
    latencies[i] = performance.now() - started;
    if (answer.status !== 200) throw new Error(`is_dev_build answered ${answer.status}: ${JSON.stringify(answer.body)}`);
  }
  latencies.sort();

  console.log(`startup: spawn to first command answered in the main page: ${firstCallMs.toFixed(1)} ms`);
  console.log(
    `startup: is_dev_build round trip over ${ROUND_TRIPS} calls: p50 ${(percentile(latencies, 0.5) * 1000).toFixed(0)} µs, ` +
      `p99 ${(percentile(latencies, 0.99) * 1000).toFixed(0)} µs`,
  );
  console.log(`startup: back end VmRSS after start-up: ${(rssKib / 1024).toFixed(1)} MiB (${rssKib} kB)`);
} finally {
  await browser.close();
  await app?.stop();
}
