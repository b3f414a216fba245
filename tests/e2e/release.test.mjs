// What only a release build does: it reads no test endpoint, authority, key
// or catalog address from its environment, however the variables are set.
// The rest of the browser suite drives the sanitized test build, which does
// read them; this file runs the release program (TROVANE_RELEASE_BIN).
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { ipc, startApp } from "./harness.mjs";

const RELEASE_BIN = process.env.TROVANE_RELEASE_BIN ?? "";
const missing = !existsSync(RELEASE_BIN)
  ? "needs the release program (make build) named by TROVANE_RELEASE_BIN"
  : false;

describe("a release build", { skip: missing }, () => {
  const requests = [];
  let server;
  let app;

  before(async () => {
    // Whatever it is asked for, the test's server would answer; it must not be asked.
    server = createServer((request, response) => {
      requests.push(request.url);
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end('{"version":2,"items":[]}');
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const base = `http://127.0.0.1:${server.address().port}`;
    app = await startApp({
      binary: RELEASE_BIN,
      env: {
        TROVANE_TEST_UPDATE_ENDPOINT: `${base}/latest.json`,
        TROVANE_CATALOG_URL: `${base}/catalog.json`,
        TROVANE_TEST_PUBKEY:
          "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3",
        TROVANE_TEST_CA: "/nonexistent/ca.pem",
      },
    });
  });

  after(async () => {
    await app?.stop();
    await new Promise((resolve) => server?.close(resolve) ?? resolve());
  });

  it("ignores the test variables of its environment", async () => {
    const cases = [
      { command: "updater_endpoint_is_local", answer: false },
      // No official catalog service in this build, and the variable's address is not asked.
      { command: "fetch_catalog_remote", answer: null },
    ];
    for (const { command, answer } of cases) {
      const got = await ipc(app, command);
      assert.deepEqual(
        { command, status: got.status, body: got.body },
        { command, status: 200, body: answer },
      );
    }
    assert.deepEqual(requests, []);
  });

  it("reads a further catalog served over plain http on loopback", async () => {
    const port = server.address().port;
    const cases = [
      {
        url: `http://127.0.0.1:${port}/extra.json`,
        answer: { version: 2, items: [] },
      },
      {
        url: `http://LocalHost:${port}/extra.json`,
        answer: { version: 2, items: [] },
      },
      // Plain http anywhere else is refused before any request.
      { url: `http://a.test:${port}/extra.json`, answer: null },
    ];
    for (const { url, answer } of cases) {
      const got = await ipc(app, "fetch_catalog_url", { url });
      assert.deepEqual(
        { url, status: got.status, body: got.body },
        { url, status: 200, body: answer },
      );
    }
    assert.deepEqual(requests, ["/extra.json", "/extra.json"]);
  });

  it("downloads a catalog's plugin package over plain http on loopback, and checks it", async () => {
    const port = server.address().port;
    const install = (url) =>
      ipc(app, "plugin_install", {
        url,
        sha256: "0".repeat(64),
        sig: "untrusted",
        expectedId: "demo",
        expectedVersion: "1.0.0",
      });
    requests.length = 0;
    // Downloaded, then refused by the hash check: the bytes are not the package's.
    const loopback = await install(`http://127.0.0.1:${port}/demo.zip`);
    assert.equal(loopback.status, 400);
    assert.match(String(loopback.body), /^sha256 no coincide/);
    // Plain http anywhere else is refused before any request.
    const elsewhere = await install(`http://a.test:${port}/demo.zip`);
    assert.deepEqual(
      { status: elsewhere.status, body: elsewhere.body },
      {
        status: 400,
        body: "el plugin debe descargarse por https (http solo en loopback)",
      },
    );
    assert.deepEqual(requests, ["/demo.zip"]);
  });
});
