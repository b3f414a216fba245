// What only a release build does: it reads no test endpoint, authority or
// key from its environment, however the variables are set; a catalog address
// it reads, and takes only a document signed by the catalog key.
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

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

describe("a release build", { skip: missing }, () => {
  const requests = [];
  let server;
  let app;

  before(async () => {
    // Whatever it is asked for, the test's server would answer; it must not be asked.
    server = createServer((request, response) => {
      requests.push(request.url);
      if (request.url === "/pic.png") {
        response.writeHead(200, { "Content-Type": "image/png" });
        response.end(PNG_SIGNATURE);
        return;
      }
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
    const got = await ipc(app, "updater_endpoint_is_local");
    assert.deepEqual({ status: got.status, body: got.body }, { status: 200, body: false });
    assert.deepEqual(requests, []);
  });

  it("fetches the catalog TROVANE_CATALOG_URL names and refuses it unsigned by the catalog key", async () => {
    requests.length = 0;
    const remote = await ipc(app, "fetch_catalog_remote");
    assert.deepEqual({ status: remote.status, body: remote.body }, { status: 200, body: null });
    assert.deepEqual(requests, ["/catalog.json", "/catalog.json.minisig"]);
    // The built-in document stands in for it.
    const catalog = await ipc(app, "fetch_catalog");
    assert.equal(catalog.status, 200);
    assert.ok(catalog.body.items.length > 0, JSON.stringify(catalog.body).slice(0, 200));
  });

  it("fetches a catalog's picture from loopback as it fetches a further catalog there", async () => {
    requests.length = 0;
    const port = server.address().port;
    const got = await ipc(app, "fetch_catalog_media", { url: `http://127.0.0.1:${port}/pic.png` });
    assert.deepEqual(
      { status: got.status, body: got.body },
      { status: 200, body: `data:image/png;base64,${PNG_SIGNATURE.toString("base64")}` },
    );
    assert.deepEqual(requests, ["/pic.png"]);
  });

  it("reads a further catalog served over plain http on loopback", async () => {
    requests.length = 0;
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
