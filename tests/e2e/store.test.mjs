// Stores across windows: a value one window writes reaches another window's
// store client through the host's change events, and lands in the file.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { WAIT_MS, ipc, windowUrl, withAppAndBrowser } from "./harness.mjs";

describe("stores across windows", () => {
  let app;
  let browser;
  let main;
  let crash;

  withAppAndBrowser(async (started) => {
    ({ app, browser, page: main } = started);
    await main.goto(app.mainUrl);
    await main.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
    const opened = await ipc(app, "open_crash_window", {
      report: { message: "fake report", when_ms: 0, during_shutdown: false },
      title: "Crash",
    });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    crash = await browser.context.newPage();
    await crash.goto(await windowUrl(app, "crash"));
    await crash.waitForSelector('[data-view="crash"]', { timeout: WAIT_MS });
  });

  // What a window's store client does for one write.
  function writeAccent(page, accent) {
    return page.evaluate(async (value) => {
      const token = location.hash.slice(1);
      const call = async (command, args) => {
        const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Trovane-Token": token },
          body: JSON.stringify(args),
        });
        const text = await response.text();
        if (response.status !== 200) throw new Error(`${command}: ${text}`);
        return JSON.parse(text);
      };
      const rid = await call("plugin:store|load", { path: "config/app.config.json", options: { autoSave: false, defaults: {} } });
      await call("plugin:store|set", { rid, key: "data", value: { accent: value } });
      await call("plugin:store|save", { rid });
      await call("plugin:resources|close", { rid });
    }, accent);
  }

  it("a value written in one window reaches the other window's store client and the file", async () => {
    // Once the crash page showed a written value its store is open, so the
    // later ones can only reach it as change events.
    for (const accent of ["red", "green", "red"]) {
      await writeAccent(main, accent);
      const shown = accent === "red" ? "red" : "blue";
      await crash.waitForSelector(`html[data-accent="${shown}"]`, { state: "attached", timeout: WAIT_MS });
    }

    const folder = await ipc(app, "plugin:path|resolve_directory", { directory: "AppData" });
    assert.equal(folder.status, 200, JSON.stringify(folder.body));
    const file = JSON.parse(readFileSync(join(folder.body, "config", "app.config.json"), "utf8"));
    assert.deepEqual(file, { data: { accent: "red" } });
  });

  // Runs last: the raw sockets below pose as pages of the crash window.
  it("an event socket that reconnects for the same page keeps its store handles; a new page drops them", async () => {
    const token = new URL(await windowUrl(app, "crash")).hash.slice(1);
    const held = await main.evaluate(async (token) => {
      const call = async (command, args) => {
        const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Trovane-Token": token },
          body: JSON.stringify(args),
        });
        if (response.status !== 200) throw new Error(`${command}: ${await response.text()}`);
        return JSON.parse(await response.text());
      };
      // Resolves on the bridge's ready frame, the socket's first.
      const open = (page) =>
        new Promise((resolve, reject) => {
          const socket = new WebSocket(`ws://${location.host}/events?page=${page}`);
          socket.onopen = () => socket.send(token);
          socket.onmessage = () => resolve(socket);
          socket.onerror = () => reject(new Error(`socket of page ${page} failed`));
        });
      const stillOpen = (rid) => call("plugin:store|get", { rid, key: "data" }).then(() => true, () => false);

      let socket = await open("e2e-page-a");
      const rid = await call("plugin:store|load", { path: "config/app.config.json", options: { autoSave: false, defaults: {} } });
      socket.close();
      socket = await open("e2e-page-a");
      const afterReconnect = await stillOpen(rid);
      socket.close();
      socket = await open("e2e-page-b");
      const afterReload = await stillOpen(rid);
      socket.close();
      return { afterReconnect, afterReload };
    }, token);
    assert.deepEqual(held, { afterReconnect: true, afterReload: false });
  });
});
