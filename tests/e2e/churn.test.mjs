// Every background service running at once (the agent server, the LAN
// receiver, the site monitor, the news watcher, a TV session against the
// simulator, the system monitor's streams, the clipboard watcher, a
// keep-awake hold, a timer), each stopped and started again round after
// round while calls to it are in flight. The program keeps answering, and
// once the rounds are over it holds no more descriptors, threads or memory
// than after the warm-up rounds. Run against the sanitized build, any fault
// on the way fails the suite when the app stops.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer, request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { WAIT_MS, freePort, ipc, pause, privateKeyring, startApp } from "./harness.mjs";

const TV_PEER = fileURLToPath(new URL("../peers/tv_peer.py", import.meta.url));
const WARM_UP_ROUNDS = 2;
const ROUNDS = 6;
// What a round may leave behind once the program has settled: libcurl's and
// the pools' caches are warm after the warm-up, so only a little noise.
const FD_ALLOWANCE = 4;
const THREAD_ALLOWANCE = 2;
// The sanitized heap keeps freed blocks in a quarantine (kept small below).
const RSS_ALLOWANCE_KB = 48 * 1024;

const RSS_OPTIONS = "quarantine_size_mb=16";

// A site that answers after a moment, so the monitor's probes are in flight.
async function startSite() {
  const server = createServer((request, response) => {
    setTimeout(() => {
      response.writeHead(200, { "Content-Type": "text/plain" });
      response.end("up");
    }, 150);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/site`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

// tests/peers/tv_peer.py on a port of its own.
async function startTv() {
  const child = spawn("python3", [TV_PEER, "--pin", "1234"], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const match = /^port (\d+) pid \d+$/.exec(line.trim());
      if (match) resolve(Number(match[1]));
    });
    child.once("exit", (code) => reject(new Error(`the TV simulator exited (${code})`)));
  });
  return { address: `127.0.0.1:${port}`, stop: () => child.kill("SIGTERM") };
}

// One MCP request over a connection of its own; resolves to the status, or
// to the error when the server went away under it. `onSent` is called once
// the request is written (or could not be).
function mcpPost(port, token, message, onSent = () => {}) {
  const body = JSON.stringify(message);
  return new Promise((resolve) => {
    const request = httpRequest(
      {
        host: "127.0.0.1",
        port,
        method: "POST",
        path: "/mcp",
        agent: false,
        headers: {
          Authorization: `Bearer ${token}`,
          Accept: "application/json, text/event-stream",
          "Content-Type": "application/json",
          "Content-Length": Buffer.byteLength(body),
        },
      },
      (response) => {
        response.resume();
        response.on("end", () => resolve(response.statusCode));
        response.on("error", (error) => resolve(error.code));
      },
    );
    request.on("error", (error) => {
      onSent();
      resolve(error.code);
    });
    request.on("finish", onSent);
    request.end(body);
  });
}

function deferred() {
  let resolve;
  const promise = new Promise((done) => (resolve = done));
  return { promise, resolve };
}

function processFigures(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return {
    fds: readdirSync(`/proc/${pid}/fd`).length,
    threads: readdirSync(`/proc/${pid}/task`).length,
    rssKb: Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]),
  };
}

describe("service churn", () => {
  const work = mkdtempSync(join(tmpdir(), "trovane-e2e-churn-"));
  const feed = join(work, "feed.xml");
  const token = "c".repeat(32);
  let app;
  let keyring;
  let site;
  let tv;
  let mcpPort;
  let device;

  // A call that must be answered (any status but a dropped connection).
  async function answered(command, args = {}) {
    const answer = await ipc(app, command, args);
    assert.ok(answer.status === 200 || answer.status === 400 || answer.status === 500, `${command}: ${JSON.stringify(answer)}`);
    return answer;
  }

  async function ok(command, args = {}) {
    const answer = await ipc(app, command, args);
    assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  }

  // The agent server's next start, which the calls begun before it wait for.
  let agentRestart = deferred();
  let toolCallSent = Promise.resolve();

  const mcpSwitch = (enabled) => ok("mcp_set_enabled", { enabled, token, port: mcpPort, allowAnyHost: false });

  // Each service: how it starts, how it stops, and the calls made to it
  // while it does.
  const services = [
    {
      name: "agent server",
      start: async () => {
        await mcpSwitch(true);
        const started = agentRestart;
        agentRestart = deferred();
        started.resolve();
      },
      // The stop comes once the tool call is at the server, waiting.
      stop: async () => {
        await toolCallSent;
        await mcpSwitch(false);
      },
      inFlight: async () => {
        const restarted = agentRestart.promise;
        const sent = deferred();
        toolCallSent = sent.promise.then(() => pause(100));
        const calls = Promise.all([
          mcpPost(mcpPort, token, { jsonrpc: "2.0", id: 1, method: "ping" }),
          mcpPost(mcpPort, token, { jsonrpc: "2.0", id: 2, method: "tools/list" }),
          mcpPost(
            mcpPort,
            token,
            { jsonrpc: "2.0", id: 3, method: "tools/call", params: { name: "todo", arguments: { op: "get" } } },
            sent.resolve,
          ),
        ]);
        // The page's answers to the action the tool call waits on (actions
        // are numbered from 0), once the server was stopped and started
        // again, until every call has its answer.
        await restarted;
        let done = false;
        calls.finally(() => (done = true)).catch(() => {});
        while (!done) {
          for (let id = 0; id < 64 && !done; id += 1) await answered("mcp_action_result", { id, ok: true, payload: "{}" });
          await Promise.race([calls, pause(100)]);
        }
        return calls;
      },
    },
    {
      name: "LAN receiver",
      // Another program on this machine may hold the port: an error is an answer too.
      start: () => answered("lan_start", { name: "Churn", code: "ABC-DEF" }),
      stop: () => ok("lan_stop"),
      inFlight: () => Promise.all([answered("lan_transfers"), answered("lan_firewall_status"), answered("lan_default_name")]),
    },
    {
      name: "site monitor",
      start: () =>
        ok("sitemon_watch_start", {
          targets: [{ id: "site", url: site.url }],
          intervalMin: 1,
          notifyRecovery: false,
          notify: false,
        }),
      stop: () => ok("sitemon_watch_stop"),
      inFlight: () => Promise.all([answered("check_url", { url: site.url }), answered("check_url", { url: site.url })]),
    },
    {
      name: "news watcher",
      start: () =>
        ok("news_watch_start", {
          targets: [{ instance: "Churn", kind: "file", location: feed, intervalMin: 1 }],
        }),
      stop: () => ok("news_watch_stop"),
      inFlight: () => Promise.all([answered("news_watch_start", { targets: [] })]),
    },
    {
      name: "TV session",
      // A session opens with a command and closes when the device is forgotten.
      start: async () => {
        const started = await ok("remote_pair_start", { target: tv.address });
        device = (await ok("remote_pair_finish", { pairingId: started.pairingId, pin: "1234" })).id;
        await ok("remote_send", { id: device, command: "up" });
      },
      stop: () => ok("remote_forget", { id: device }),
      inFlight: () =>
        Promise.all([
          answered("remote_status", { id: device }),
          answered("remote_send", { id: device, command: "down" }),
          answered("remote_devices", { scanMs: 0 }),
        ]),
    },
    {
      name: "system monitor streams",
      start: async () => {
        await ok("cpu_stream", { active: true });
        await ok("apps_stream", { active: true });
      },
      stop: async () => {
        await ok("apps_stream", { active: false });
        await ok("cpu_stream", { active: false });
      },
      inFlight: () => Promise.all([answered("sys_snapshot"), answered("process_memory")]),
    },
    {
      name: "clipboard watcher",
      start: () => ok("clipboard_set_capture", { enabled: true }),
      stop: () => ok("clipboard_set_capture", { enabled: false }),
      inFlight: () => Promise.all([answered("clipboard_history"), answered("clipboard_history")]),
    },
    {
      name: "keep-awake hold",
      // Without a session bus the hold may be refused: an answer all the same.
      start: () => answered("keep_awake_on", { owner: "churn", seconds: 600 }),
      stop: () => answered("keep_awake_off", { owner: "churn" }),
      inFlight: () => Promise.all([answered("keep_awake_status", { owner: "churn" }), answered("keep_awake_status", { owner: "churn" })]),
    },
    {
      name: "timer",
      start: () => ok("start_timer", { ms: 600_000, label: "Churn", notify: false }),
      stop: () => ok("cancel_timer", { id: null }),
      inFlight: () => Promise.all([answered("timer_state"), answered("timer_state")]),
    },
  ];

  before(async () => {
    writeFileSync(
      feed,
      '<?xml version="1.0"?><rss version="2.0"><channel><title>Churn</title><item><title>One</title><link>https://example.invalid/1</link></item></channel></rss>',
    );
    [site, tv, mcpPort, keyring] = await Promise.all([startSite(), startTv(), freePort(), privateKeyring(work, join(work, "keyring"))]);
    app = await startApp({
      env: {
        HOME: work,
        // The TV's pairing keys go to the keyring.
        DBUS_SESSION_BUS_ADDRESS: keyring.address,
        // Freed blocks leave the sanitized heap soon, so its size tells.
        ASAN_OPTIONS: RSS_OPTIONS,
      },
    });
    await ok("mcp_set_tools", {
      tools: [{ name: "todo", description: "The to-do list", inputSchema: { type: "object" } }],
    });
    for (const service of services) await service.start();
  });

  after(async () => {
    try {
      await app?.stop();
    } finally {
      tv?.stop();
      keyring?.stop();
      await site?.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });

  // One round: each of `churned` is stopped and started again while its
  // calls are in flight, and the program answers a plain call after each.
  async function round(churned) {
    for (const service of churned) {
      const calls = service.inFlight();
      await service.stop();
      const again = service.inFlight();
      await service.start();
      await Promise.all([calls, again]);
      assert.equal((await ipc(app, "is_dev_build")).status, 200, `after the ${service.name}`);
    }
  }

  // The figures once the services' threads and connections have wound down:
  // within `limit`, or steady for a moment without one.
  async function settled(limit) {
    const deadline = Date.now() + WAIT_MS * 2;
    let figures = processFigures(app.pid);
    while (Date.now() < deadline) {
      if (limit && figures.fds <= limit.fds && figures.threads <= limit.threads) return figures;
      await pause(500);
      const next = processFigures(app.pid);
      if (!limit && next.fds === figures.fds && next.threads === figures.threads) return next;
      figures = next;
    }
    return figures;
  }

  // Warm-up rounds, then the figures; more rounds, then the figures again.
  async function churn(t, churned) {
    for (let index = 0; index < WARM_UP_ROUNDS; index += 1) await round(churned);
    const base = await settled(null);
    for (let index = 0; index < ROUNDS; index += 1) await round(churned);
    const last = await settled({ fds: base.fds + FD_ALLOWANCE, threads: base.threads + THREAD_ALLOWANCE });
    const figures = `after the warm-up ${JSON.stringify(base)}, after ${ROUNDS} rounds more ${JSON.stringify(last)}`;
    t.diagnostic(figures);
    assert.ok(last.fds <= base.fds + FD_ALLOWANCE, `descriptors: ${figures}`);
    assert.ok(last.threads <= base.threads + THREAD_ALLOWANCE, `threads: ${figures}`);
    assert.ok(last.rssKb <= base.rssKb + RSS_ALLOWANCE_KB, `resident memory: ${figures}`);
  }

  const agentServer = services.filter((service) => service.name === "agent server");
  const others = services.filter((service) => service.name !== "agent server");

  it("keeps answering and holds nothing more after the other services stop and start again and again", async (t) => {
    await churn(t, others);
    assert.equal((await ok("timer_state")).timers.length, 1);
    assert.ok((await ok("remote_status", { id: device })).power);
    assert.equal((await ok("keep_awake_status", { owner: "churn" })) !== undefined, true);
  });

  it("does the same with the agent server and its calls in flight", async (t) => {
    await churn(t, agentServer);
    assert.equal(await ok("mcp_running"), true);
    assert.equal(await mcpPost(mcpPort, token, { jsonrpc: "2.0", id: 9, method: "ping" }), 200);
  });
});
