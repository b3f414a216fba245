// The local agent server against a real MCP client: the SDK's Client over
// its Streamable HTTP transport connects with the token the settings window
// made, lists the tools and calls one, which the popover's bridge runs. The
// screening answers (token, Host, Origin, size, batches, notifications) are
// one table, and the client files are written into a fixture home and read
// back with the clients' own parsers. The app runs on a private session bus
// with its own keyring, where the token is kept.
import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { request as httpRequest } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import {
  WAIT_MS,
  freePort,
  ipc,
  launchBrowser,
  pause,
  privateKeyring,
  startApp,
  windowUrl,
} from "./harness.mjs";

const require = createRequire(
  new URL("../../frontend/package.json", import.meta.url),
);
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const {
  StreamableHTTPClientTransport,
} = require("@modelcontextprotocol/sdk/client/streamableHttp.js");
const { parse: parseToml } = require("smol-toml");

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
// The program's own port, which the client files name; the test's server
// listens on a free one instead, so that another copy of the program serving
// there neither keeps it from listening nor answers its requests.
const CLIENT_URL = "http://127.0.0.1:41434/mcp";
let PORT;
let URL_MCP;
const TOGGLE = '[data-setting="mcp"] > label input[type="checkbox"]';

function writeFixture(path, text) {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
}

// One raw HTTP exchange, so Host and Origin can be whatever the case needs.
function raw({ headers = {}, body = "", method = "POST", path = "/mcp" }) {
  return new Promise((resolve, reject) => {
    const request = httpRequest(
      {
        host: "127.0.0.1",
        port: PORT,
        method,
        path,
        headers: { "Content-Length": Buffer.byteLength(body), ...headers },
      },
      (response) => {
        let text = "";
        response.setEncoding("utf8");
        response.on("data", (chunk) => (text += chunk));
        response.on("end", () =>
          resolve({
            status: response.statusCode,
            text,
            type: response.headers["content-type"] ?? null,
          }),
        );
      },
    );
    request.on("error", reject);
    request.end(body);
  });
}

async function until(read, accept, what) {
  const deadline = Date.now() + WAIT_MS;
  let value;
  while (Date.now() < deadline) {
    value = await read();
    if (accept(value)) return value;
    await pause(100);
  }
  throw new Error(`${what}: last seen ${JSON.stringify(value)}`);
}

describe("agent server", () => {
  const home = mkdtempSync(join(tmpdir(), "trovane-e2e-home-"));
  const keyringData = mkdtempSync(join(tmpdir(), "trovane-e2e-keyring-"));
  let keyring;
  let app;
  let browser;
  let settings;
  let token;

  const cursorFile = join(home, ".cursor", "mcp.json");
  const vscodeFile = join(home, ".config", "Code", "User", "mcp.json");
  const codexFile = join(home, ".codex", "config.toml");
  const cursorBefore = JSON.stringify(
    {
      mcpServers: { github: { url: "https://example.invalid/mcp" } },
      theme: "dark",
    },
    null,
    2,
  );
  const vscodeBefore = JSON.stringify(
    {
      inputs: [],
      servers: { other: { type: "stdio", command: "other-server" } },
    },
    null,
    4,
  );
  const codexBefore =
    '# my Codex settings\nmodel = "o3"\n\n[mcp_servers.github]\n# the GitHub server\nurl = "https://example.invalid/mcp"\n\n' +
    '[mcp_servers.trovane]\nurl = "http://127.0.0.1:1/old"\n\n# profiles below\n[profiles.fast]\nmodel = "o4-mini"\nnote = """\n[not a table]\n"""\n';

  before(async () => {
    writeFixture(cursorFile, cursorBefore);
    writeFixture(vscodeFile, vscodeBefore);
    writeFixture(codexFile, codexBefore);
    writeFixture(
      join(home, ".claude.json"),
      JSON.stringify({ projects: { secret: true } }),
    );
    keyring = await privateKeyring(home, keyringData);
    PORT = await freePort();
    URL_MCP = `http://127.0.0.1:${PORT}/mcp`;
    [app, browser] = await Promise.all([
      startApp({
        env: { HOME: home, DBUS_SESSION_BUS_ADDRESS: keyring.address },
      }),
      launchBrowser(),
    ]);
    // The popover's bridge starts the server on the program's port: moved
    // to the test's.
    await browser.context.route("**/ipc/mcp_set_enabled", (route) =>
      route.continue({
        postData: JSON.stringify({
          ...JSON.parse(route.request().postData() ?? "{}"),
          port: PORT,
        }),
      }),
    );
    await browser.page.goto(app.mainUrl);
    await browser.page.waitForSelector('[data-view="popover"]', {
      timeout: WAIT_MS,
    });
    const opened = await ipc(app, "open_settings_window", {
      title: "Settings",
    });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    settings = await browser.context.newPage();
    await settings.setViewportSize({ width: 760, height: 900 });
    await settings.goto(await windowUrl(app, "settings"));
    await settings.waitForSelector('[data-view="settings"]', {
      timeout: WAIT_MS,
    });
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    keyring?.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(keyringData, { recursive: true, force: true });
  });

  it("is switched on from the settings window, which shows it running with the token", async () => {
    await settings
      .locator('[data-view="settings"]')
      .locator('button, [role="tab"], a')
      .filter({ hasText: /^\s*(Avanzado|Advanced)\s*$/ })
      .first()
      .click();
    await settings.waitForSelector(TOGGLE, { timeout: WAIT_MS });
    // The section's own switch comes first; the any-host one follows it.
    const toggle = settings.locator(TOGGLE).first();
    await toggle.click();
    await until(
      () => toggle.isChecked(),
      (checked) => checked,
      "the switch on",
    );

    const secret = await until(
      () => ipc(app, "secret_get", { key: "mcp.token" }),
      (answer) => typeof answer.body === "string",
      "the token",
    );
    token = secret.body;
    assert.match(token, /^[0-9a-f]{32}$/);
    // The popover's bridge starts the server with it.
    await until(
      () => ipc(app, "mcp_running"),
      (answer) => answer.body === true,
      "the server running",
    );
    await settings.waitForSelector("[data-agent-command]", {
      timeout: WAIT_MS,
    });
    const shown = await settings.locator("[data-agent-command]").textContent();
    assert.ok(shown.endsWith(`${token.slice(-4)}"`), shown);
    assert.ok(!shown.includes(token), "the whole token is not shown");
    // The notice says it runs, even though the popover started it after the
    // switch; it names the program's own port.
    await settings.waitForFunction(
      () =>
        /(listening on port|escuchando en el puerto) 41434\./.test(
          document.body.textContent,
        ),
      null,
      {
        timeout: WAIT_MS,
      },
    );
    assert.ok(
      !/couldn't start|no pudo arrancar/.test(
        await settings.locator('[data-setting="mcp"]').textContent(),
      ),
    );
  });

  it("serves a real MCP client: initialize, list, and a call the page answers", async () => {
    const client = new Client({ name: "trovane-e2e", version: "1.0.0" });
    const transport = new StreamableHTTPClientTransport(new URL(URL_MCP), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    });
    await client.connect(transport);
    try {
      assert.equal(client.getServerVersion().name, "quorvantel-trovane");
      // The client asked for its newest version, which the server speaks too.
      assert.equal(transport.protocolVersion, "2025-11-25");
      assert.ok(client.getInstructions().startsWith("Quorvantel Trovane"));

      const { tools } = await until(
        () => client.listTools(),
        (list) => list.tools.length === 5,
        "the published tools",
      );
      assert.deepEqual(
        tools.map((tool) => tool.name),
        ["alarms", "todo", "my_day", "trovane_catalog", "trovane_call"],
      );

      const catalog = await client.callTool({
        name: "trovane_catalog",
        arguments: {},
      });
      assert.equal(catalog.isError, false, JSON.stringify(catalog));
      const listed = JSON.parse(catalog.content[0].text);
      assert.equal(listed.widgets[0].widget, "shell");
      assert.ok(listed.widgets.some((widget) => widget.widget === "todo"));

      // Through the to-do widget's own action, run by the page.
      const day = await client.callTool({
        name: "todo",
        arguments: { op: "get" },
      });
      assert.equal(day.isError, false, JSON.stringify(day));
      assert.notEqual(
        day.content[0].text,
        "La acción no respondió a tiempo (¿está corriendo la app?).",
      );
      JSON.parse(day.content[0].text);

      const refused = await client.callTool({
        name: "trovane_call",
        arguments: { action: "shell_list_spaces", text: "x" },
      });
      assert.equal(refused.isError, true);
      assert.match(
        refused.content[0].text,
        /^trovane_call takes only \{ action, args, widget \}; unknown key "text" — did you mean "args"\?/,
      );

      // A batch under the negotiated version is refused as that version says.
      await assert.rejects(
        transport.send([
          { jsonrpc: "2.0", id: 90, method: "ping" },
          { jsonrpc: "2.0", id: 91, method: "ping" },
        ]),
        (error) => error.code === 400 && /-32600/.test(error.message),
      );
    } finally {
      await client.close();
    }
  });

  it("screens every request as the server's rules say", async () => {
    const bearer = `Bearer ${token}`;
    const ping = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" });
    const cases = [
      {
        name: "the token",
        headers: { Authorization: bearer },
        body: ping,
        status: 200,
        answer: '{"id":1,"jsonrpc":"2.0","result":{}}',
      },
      {
        name: "a wrong token",
        headers: { Authorization: "Bearer wrong" },
        body: ping,
        status: 401,
        answer: "",
      },
      { name: "no token", headers: {}, body: ping, status: 401, answer: "" },
      {
        name: "a foreign Origin",
        headers: { Authorization: bearer, Origin: "http://evil.example" },
        body: ping,
        status: 403,
        answer: "",
      },
      {
        name: "a foreign Host",
        headers: { Authorization: bearer, Host: `evil.example:${PORT}` },
        body: ping,
        status: 403,
        answer: "",
      },
      {
        name: "an oversized body",
        headers: { Authorization: bearer },
        body: `{"pad":"${"x".repeat(262_144)}"}`,
        status: 413,
        answer: "",
      },
      {
        name: "a batch without a version header",
        headers: { Authorization: bearer },
        body: JSON.stringify([
          { jsonrpc: "2.0", id: 1, method: "ping" },
          { jsonrpc: "2.0", method: "notifications/x" },
        ]),
        status: 200,
        answer: '[{"id":1,"jsonrpc":"2.0","result":{}}]',
      },
      {
        name: "a batch under 2025-06-18",
        headers: {
          Authorization: bearer,
          "MCP-Protocol-Version": "2025-06-18",
        },
        body: JSON.stringify([{ jsonrpc: "2.0", id: 1, method: "ping" }]),
        status: 400,
        answer:
          '{"error":{"code":-32600,"message":"invalid request: this protocol version takes one message per request"},"id":null,"jsonrpc":"2.0"}',
      },
      {
        name: "a notification",
        headers: { Authorization: bearer },
        body: '{"jsonrpc":"2.0","method":"notifications/initialized"}',
        status: 202,
        answer: "",
      },
      {
        name: "not JSON",
        headers: { Authorization: bearer },
        body: "{",
        status: 400,
        answer:
          '{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}}',
      },
      {
        name: "a GET",
        method: "GET",
        headers: {},
        body: "",
        status: 405,
        answer: "",
      },
      {
        name: "another path",
        path: "/mcp/",
        headers: { Authorization: bearer },
        body: ping,
        status: 404,
        answer: "",
      },
    ];
    for (const test of cases) {
      const answer = await raw(test);
      assert.deepEqual(
        { name: test.name, status: answer.status, text: answer.text },
        { name: test.name, status: test.status, text: test.answer },
      );
      if (test.answer !== "")
        assert.equal(answer.type, "application/json", test.name);
    }

    // Any host allowed still keeps a foreign page's Origin out.
    const device = await ipc(app, "mcp_set_enabled", {
      enabled: true,
      token,
      port: PORT,
      allowAnyHost: true,
    });
    assert.equal(device.status, 200, JSON.stringify(device.body));
    assert.equal(
      (
        await raw({
          headers: { Authorization: bearer, Host: `alias.lan:${PORT}` },
          body: ping,
        })
      ).status,
      200,
    );
    assert.equal(
      (
        await raw({
          headers: {
            Authorization: bearer,
            Host: "rebind.example",
            Origin: "http://rebind.example",
          },
          body: ping,
        })
      ).status,
      403,
    );
  });

  it("connects Cursor from the settings window and writes every writable client's file", async () => {
    await settings.locator("[data-agent-client]").selectOption("cursor");
    await settings.locator("[data-agent-connect]").click();
    await until(
      () => JSON.parse(readFileSync(cursorFile, "utf8")),
      (value) => value.mcpServers?.trovane !== undefined,
      "the Cursor file",
    );
    await settings.waitForFunction(
      (path) => document.body.textContent.includes(path),
      cursorFile,
      { timeout: WAIT_MS },
    );
    mkdirSync(RESULTS, { recursive: true });
    await settings.screenshot({
      path: join(RESULTS, "settings-agent-connect.png"),
      fullPage: true,
    });

    const cursor = JSON.parse(readFileSync(cursorFile, "utf8"));
    assert.deepEqual(cursor, {
      mcpServers: {
        github: { url: "https://example.invalid/mcp" },
        trovane: {
          url: CLIENT_URL,
          headers: { Authorization: `Bearer ${token}` },
        },
      },
      theme: "dark",
    });
    assert.equal(readFileSync(`${cursorFile}.bak`, "utf8"), cursorBefore);

    for (const file of [vscodeFile, codexFile]) {
      const written = await ipc(app, "mcp_client_config_write", {
        path: file.replace(home, "~"),
        token,
      });
      assert.deepEqual(written, { status: 200, body: file });
    }
    const vscode = JSON.parse(readFileSync(vscodeFile, "utf8"));
    assert.deepEqual(Object.keys(vscode.servers), ["other", "trovane"]);
    assert.deepEqual(vscode.servers.trovane, {
      type: "http",
      url: CLIENT_URL,
      headers: { Authorization: `Bearer ${token}` },
    });
    assert.deepEqual(vscode.inputs, []);
    assert.equal(readFileSync(`${vscodeFile}.bak`, "utf8"), vscodeBefore);

    const codexText = readFileSync(codexFile, "utf8");
    // The parser answers objects without a prototype; compared as plain ones.
    const codex = JSON.parse(JSON.stringify(parseToml(codexText)));
    assert.deepEqual(codex.mcp_servers.trovane, {
      url: CLIENT_URL,
      http_headers: { Authorization: `Bearer ${token}` },
    });
    assert.deepEqual(codex.mcp_servers.github, {
      url: "https://example.invalid/mcp",
    });
    assert.equal(codex.profiles.fast.note, "[not a table]\n");
    for (const comment of [
      "# my Codex settings",
      "# the GitHub server",
      "# profiles below",
    ])
      assert.ok(codexText.includes(comment), comment);
    assert.ok(!codexText.includes("127.0.0.1:1/old"));
    assert.equal(readFileSync(`${codexFile}.bak`, "utf8"), codexBefore);

    // The other programs' own files are never written, nor read whole.
    const claude = join(home, ".claude.json");
    const refusedWrite = await ipc(app, "mcp_client_config_write", {
      path: claude,
      token,
    });
    assert.equal(refusedWrite.status, 400);
    assert.equal(
      refusedWrite.body,
      `Por seguridad sólo se escribe el archivo de config de un cliente MCP conocido: ${claude}`,
    );
    const refusedRead = await ipc(app, "mcp_client_config_read", {
      path: claude,
      dirOnly: false,
    });
    assert.equal(refusedRead.status, 400);
    const folderOnly = await ipc(app, "mcp_client_config_read", {
      path: claude,
      dirOnly: true,
    });
    assert.deepEqual(folderOnly.body, {
      path: claude,
      text: null,
      dirExists: true,
    });
    assert.ok(!existsSync(`${claude}.bak`));
  });
});
