// The web widgets against the scripted HTTP peer of tests/peers: the API tool
// sends a request and shows its answer, the website monitor sees a site go
// down and come back, a news link adds a feed through the add-feed dialog and
// the reader shows its headlines, and a metrics claim link exchanges its code
// and shows the feed's tables. Each widget is photographed in both themes.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import {
  WAIT_MS,
  appBinary,
  ipc,
  pause,
  withAppAndBrowser,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const WRAPPER = fileURLToPath(
  new URL("../web/with-http-peer.sh", import.meta.url),
);

const RSS = `<?xml version="1.0"?>
<rss version="2.0"><channel><title>Local news</title><link>https://news.example/</link>
  <item><title>Uno</title><link>https://news.example/1</link><guid>n1</guid><description>El primero.</description></item>
  <item><title>Dos</title><link>https://news.example/2</link><guid>n2</guid></item>
</channel></rss>`;

const METRICS = JSON.stringify({
  title: "Ventas",
  updatedAt: new Date().toISOString(),
  groups: [
    {
      name: "Regiones",
      columns: [
        { key: "city", label: "Ciudad" },
        { key: "total", label: "Total", type: "currency" },
        { key: "trend", label: "Tendencia" },
      ],
      rows: [
        {
          id: "sp",
          city: "São Paulo",
          total: { value: 1234.5, delta: 0.12 },
          trend: { value: 12, spark: [1, 3, 2, 5] },
        },
        {
          id: "li",
          city: "Lima",
          total: { value: 99, delta: -0.034 },
          trend: { value: 4, spark: [4, 3, 2, 1] },
        },
      ],
    },
  ],
});

// The peer on a loopback port, started through the wrapper the C++ suite uses.
function startPeer() {
  return new Promise((resolve, reject) => {
    const child = spawn(
      "sh",
      [WRAPPER, "sh", "-c", 'echo "$TROVANE_HTTP_PEER"; exec sleep 3600'],
      {
        detached: true,
        stdio: ["ignore", "pipe", "inherit"],
      },
    );
    child.once("error", reject);
    createInterface({ input: child.stdout }).once("line", (line) =>
      resolve({
        port: Number(line.trim()),
        stop: () => process.kill(-child.pid, "SIGTERM"),
      }),
    );
  });
}

function launchAgain(app, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(appBinary(), args, { env: app.env, stdio: "ignore" });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`the second launch did not end within ${WAIT_MS} ms`));
    }, WAIT_MS);
    child.once("error", reject);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

async function writeStore(app, name, value) {
  const rid = await ipc(app, "plugin:store|load", {
    path: `config/${name}.json`,
    options: { autoSave: false, defaults: {} },
  });
  await ipc(app, "plugin:store|set", { rid: rid.body, key: "data", value });
  await ipc(app, "plugin:store|save", { rid: rid.body });
}

describe("the web widgets", () => {
  let app;
  let page;
  let peer;
  const base = () => `http://127.0.0.1:${peer.port}`;
  const putDoc = async (name, body) => {
    const answer = await fetch(`${base()}/doc/${name}`, {
      method: "PUT",
      body,
    });
    assert.equal(answer.status, 204);
  };

  before(async () => {
    peer = await startPeer();
  });
  after(() => peer?.stop());

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 520, height: 900 });
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"] [role=tab]', {
      timeout: WAIT_MS,
    });
  });

  async function showWidget(id) {
    const section = page.locator(`section[data-widget-id="${id}"]`);
    const deadline = Date.now() + WAIT_MS;
    while ((await section.count()) === 0) {
      if (Date.now() > deadline) assert.fail(`the popover never showed ${id}`);
      await ipc(app, "plugin:event|emit", {
        event: "trovane:goto-widget",
        payload: { id },
      });
      await pause(200);
    }
    await section.waitFor({ timeout: WAIT_MS });
    return section;
  }

  // One picture per theme; the theme goes back to light afterwards.
  async function screenshots(section, name) {
    mkdirSync(RESULTS, { recursive: true });
    for (const theme of ["light", "dark"]) {
      await writeStore(app, "app.config", { theme });
      await page.waitForFunction(
        (wanted) => document.documentElement.dataset.theme === wanted,
        theme,
        { timeout: WAIT_MS },
      );
      await section.screenshot({ path: join(RESULTS, `${name}-${theme}.png`) });
    }
    await writeStore(app, "app.config", { theme: "light" });
  }

  it("sends a saved request from the API tool and shows its answer", async () => {
    const api = await showWidget("apitool");
    await api.getByRole("button", { name: "Create a request" }).click();
    await api.getByLabel("URL").fill(`${base()}/echo?q={{QUERY}}`);
    await api.getByLabel("Method").selectOption("POST");
    await api.getByRole("button", { name: "Add header" }).click();
    await api.getByLabel("Name", { exact: true }).fill("X-Api-Key");
    await api.getByLabel("Value (use {{VAR}} for secrets)").fill("k3y-literal");
    // A literal secret blocks the save until it becomes a variable.
    await api.getByText("Plaintext secret").waitFor({ timeout: WAIT_MS });
    await api.getByRole("button", { name: "Convert to {{variable}}" }).click();
    await api.getByLabel("Body").fill('{"hello":"world"}');
    await api.getByRole("button", { name: "Save" }).click();
    await api.getByRole("button", { name: "Run" }).click();
    await api
      .getByText(/^Variables · POST 127\.0\.0\.1:/)
      .waitFor({ timeout: WAIT_MS });
    await api.getByRole("textbox").first().fill("cats");
    await api.locator('input[type="password"]').fill("s3cret");
    await api
      .locator(".api-prompt")
      .getByRole("button", { name: "Run" })
      .click();
    await api
      .locator(".api-status.success")
      .getByText("200 OK")
      .waitFor({ timeout: WAIT_MS });
    const body = await api.locator(".api-answer-body").inputValue();
    const echoed = JSON.parse(body);
    assert.equal(echoed.method, "POST");
    assert.equal(echoed.path, "/echo?q=cats");
    assert.equal(echoed.body, '{"hello":"world"}');
    assert.ok(
      echoed.headers.some(
        ([name, value]) =>
          name.toLowerCase() === "x-api-key" && value === "s3cret",
      ),
    );
    assert.match(body, /^{\n {2}"method"/);
    await screenshots(api, "apitool");
  });

  it("adds a site to the monitor and sees it go down and come back", async () => {
    await putDoc("site", "up and running");
    const monitor = await showWidget("sitemon");
    await monitor.getByRole("textbox").fill(`  ${base()}/doc/site  `);
    await monitor.getByRole("textbox").press("Enter");
    const row = monitor.locator(".sitemon-row");
    await monitor
      .locator('.sitemon-row[data-health="up"]')
      .waitFor({ timeout: WAIT_MS });
    assert.match(await row.innerText(), /127\.0\.0\.1:\d+\/doc\/site/);
    assert.match(
      await row.locator(".sitemon-meta").innerText(),
      /^200 · \d+ ms/,
    );
    await putDoc("site", "status:503");
    await monitor.getByRole("button", { name: "Re-check all" }).click();
    await monitor
      .locator('.sitemon-row[data-health="warn"]')
      .waitFor({ timeout: WAIT_MS });
    assert.match(await row.locator(".sitemon-meta").innerText(), /^503 · /);
    await screenshots(monitor, "sitemon-down");
    await putDoc("site", "back again");
    await monitor.getByRole("button", { name: "Re-check all" }).click();
    await monitor
      .locator('.sitemon-row[data-health="up"]')
      .waitFor({ timeout: WAIT_MS });
    await screenshots(monitor, "sitemon");
  });

  it("adds a feed through the news link and its dialog and reads its headlines", async () => {
    await putDoc("rss", RSS);
    const link = `qv-trovane://news/add?url=${encodeURIComponent(`${base()}/doc/rss`)}&name=Local`;
    assert.equal(await launchAgain(app, [link]), 0);
    const dialog = page.getByRole("dialog", { name: "Add a news feed" });
    await dialog.waitFor({ timeout: WAIT_MS });
    assert.equal(
      await dialog.locator("[data-feed-origin]").innerText(),
      base(),
    );
    // No tab of the user's yet: the dialog proposes a new one in Business.
    assert.equal(await dialog.getByLabel("Tab name").inputValue(), "News");
    await dialog.locator(".add-feed-buttons .button-primary").click();
    await dialog.waitFor({ state: "detached", timeout: WAIT_MS });
    const news = page.locator(
      'section[data-instance-of="news"][data-widget-id="Local"]',
    );
    await news.waitFor({ timeout: WAIT_MS });
    await news.getByText("Uno").waitFor({ timeout: WAIT_MS });
    await news.getByText("Dos").waitFor({ timeout: WAIT_MS });
    assert.equal(
      (await news.locator(".news-title").innerText()).trim(),
      "Local news",
    );
    await news.getByRole("checkbox", { name: "Mark as read" }).first().click();
    await news.getByText("1 new").waitFor({ timeout: WAIT_MS });
    await news.getByRole("button", { name: "Uno" }).click();
    await news.getByText("El primero.").waitFor({ timeout: WAIT_MS });
    await screenshots(news, "news");
  });

  it("keeps a claim code from following a redirect to another origin", async () => {
    const link = `qv-trovane://metrics/add?claim=AWAYAWAYAWAYAWAY&origin=${encodeURIComponent(base())}&name=Lejos`;
    assert.equal(await launchAgain(app, [link]), 0);
    const dialog = page.getByRole("dialog", { name: "Add a metrics panel" });
    await dialog.waitFor({ timeout: WAIT_MS });
    await dialog.locator(".add-feed-buttons .button-primary").click();
    await dialog
      .getByRole("alert")
      .getByText("Couldn't reach the source.")
      .waitFor({ timeout: WAIT_MS });
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("exchanges a metrics claim and shows its feed with deltas and sparklines", async () => {
    await putDoc("metrics", METRICS);
    const link = `qv-trovane://metrics/add?claim=ABCDEFGHIJKLMNOP&origin=${encodeURIComponent(base())}`;
    assert.equal(await launchAgain(app, [link]), 0);
    const dialog = page.getByRole("dialog", { name: "Add a metrics panel" });
    await dialog.waitFor({ timeout: WAIT_MS });
    assert.equal(
      await dialog.locator("[data-feed-origin]").innerText(),
      base(),
    );
    await dialog.locator(".add-feed-buttons .button-primary").click();
    await dialog.waitFor({ state: "detached", timeout: WAIT_MS });
    // The name came with the claim's answer.
    const metrics = page.locator(
      'section[data-instance-of="metrics"][data-widget-id="Pasos"]',
    );
    await metrics.waitFor({ timeout: WAIT_MS });
    await metrics.getByText("São Paulo").waitFor({ timeout: WAIT_MS });
    assert.equal(await metrics.locator(".metrics-title").innerText(), "Ventas");
    assert.deepEqual(await metrics.locator(".metrics-delta").allInnerTexts(), [
      "+12%",
      "-3%",
    ]);
    assert.equal(await metrics.locator(".metrics-spark polyline").count(), 2);
    await metrics.getByText("$1,235").waitFor({ timeout: WAIT_MS });
    await metrics.getByRole("searchbox").fill("sao");
    await metrics.getByText("1 of 2").waitFor({ timeout: WAIT_MS });
    await metrics.getByRole("searchbox").fill("");
    await screenshots(metrics, "metrics");
  });
});
