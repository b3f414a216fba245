// The developer utilities in the popover as a user meets them: JSON is
// checked and formatted, a curl command becomes code, a runaway pattern is
// cut off on its worker, and nothing typed outlives the panel.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { gotoWidget, ipc, WAIT_MS, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

describe("developer utilities widget", () => {
  let app;
  let page;
  const panel = () => page.locator('section[data-widget-id="devtools"] .devtools');

  async function screenshot(name) {
    mkdirSync(RESULTS, { recursive: true });
    await panel().screenshot({ path: join(RESULTS, name) });
  }

  // The shell listens from its first render on; retry until it went there.
  async function openWidget() {
    await gotoWidget(app, page, "devtools", { ready: ".devtools" });
    await panel().waitFor({ timeout: WAIT_MS });
  }

  const tab = (label) => panel().locator('.tab-strip [role="tab"]', { hasText: new RegExp(`^${label}$`) });

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 640, height: 900 });
    await page.goto(app.mainUrl);
    await openWidget();
  });

  it("checks JSON with line and column and formats it", async () => {
    const area = panel().locator('textarea[aria-label="JSON"]');
    await area.fill('{"a":1,}');
    await panel().locator('[role="alert"]', { hasText: "Line 1, column 8 — There's an extra comma before “}”" }).waitFor({ timeout: WAIT_MS });
    assert.equal(await panel().getByRole("button", { name: "Prettify" }).isDisabled(), true);

    await area.fill('{"name":"trovane","list":[1,2],"id":12345678901234567890}');
    await panel().getByText("Valid JSON").waitFor({ timeout: WAIT_MS });
    await panel().getByText("Careful: 12345678901234567890 loses precision when formatted.").waitFor({ timeout: WAIT_MS });
    await panel().getByRole("button", { name: "Prettify" }).click();
    await page.waitForFunction(
      () => document.querySelector('section[data-widget-id="devtools"] textarea[aria-label="JSON"]')?.value.startsWith('{\n  "name": "trovane",'),
      null,
      { timeout: WAIT_MS },
    );
    await screenshot("devtools-json.png");
  });

  it("turns a curl command into Python", async () => {
    await tab("cURL").click();
    await panel().locator('textarea[aria-label="cURL"]').fill("curl -u me:pw -d 'a=1' https://api.example.test/items");
    await panel().locator("select").selectOption("python");
    const code = panel().locator('textarea[aria-label="Python (requests)"]');
    await code.waitFor({ timeout: WAIT_MS });
    const text = await code.inputValue();
    assert.match(text, /res = requests\.post\("https:\/\/api\.example\.test\/items", headers=headers, data=data\)/);
    assert.match(text, /"Authorization": "Basic bWU6cHc=",/);
    await panel().getByText("With a body but no -X, curl sends POST — that's why the method is POST.").waitFor({ timeout: WAIT_MS });
    await screenshot("devtools-curl.png");
  });

  it("cuts off a runaway pattern on its worker and stays responsive", async () => {
    await tab("Regex").click();
    await panel().locator('input[aria-label="Regex"]').fill("(a+)+$");
    await panel().locator("textarea").first().fill(`${"a".repeat(30)}b`);
    await panel().locator('[role="alert"]', { hasText: "Cut off: this expression doesn't finish on this text" }).waitFor({ timeout: WAIT_MS });
    // The page still answers while the pattern would still be running.
    assert.equal(await page.evaluate(() => 1 + 1), 2);
    await panel().locator('input[aria-label="Regex"]').fill("(?<word>\\w+)(x)?");
    await panel().getByText("1 match").waitFor({ timeout: WAIT_MS });
    await panel().getByText("$2: did not take part").waitFor({ timeout: WAIT_MS });
    await screenshot("devtools-regex.png");
  });

  it("keeps nothing: after a reload the panel starts empty on the JSON tab", async () => {
    const folder = await ipc(app, "plugin:path|resolve_directory", { directory: "AppData" });
    assert.equal(folder.status, 200, JSON.stringify(folder.body));
    await page.reload();
    await openWidget();
    assert.equal(await panel().locator('[role="tab"][aria-selected="true"]').textContent(), "JSON");
    assert.equal(await panel().locator('textarea[aria-label="JSON"]').inputValue(), "");
    await tab("Regex").click();
    assert.equal(await panel().locator('input[aria-label="Regex"]').inputValue(), "");
    // No store file holds a tool's input.
    assert.equal(existsSync(join(folder.body, "config", "devtools.inputs.json")), false);
    assert.equal(existsSync(join(folder.body, "config", "devtools.view.json")), false);
  });

  it("shows every tool", async () => {
    for (const [label, name] of [
      ["Base64", "base64"],
      ["Hash", "hash"],
      ["ID", "ids"],
      ["Encode", "encode"],
      ["JWT", "jwt"],
      ["Time", "time"],
      ["SVG", "svg"],
      ["SSL", "cert"],
    ]) {
      await tab(label).click();
      await panel().locator(`[data-tool="${name}"]`).waitFor({ timeout: WAIT_MS });
      if (name === "hash") {
        await panel().locator('textarea[aria-label="Hash"]').fill("abc");
        await panel().getByText("900150983cd24fb0d6963f7d28e17f72").waitFor({ timeout: WAIT_MS });
      }
      if (name === "svg") {
        await panel().locator('textarea[aria-label="SVG"]').fill('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4"/></svg>');
        await panel().locator(".dt-preview").waitFor({ timeout: WAIT_MS });
      }
      if (name === "cert") {
        await panel().locator('textarea[aria-label="SSL"]').fill("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----");
        await panel().locator('[role="alert"]').waitFor({ timeout: WAIT_MS });
      }
      await screenshot(`devtools-${name}.png`);
    }
  });
});
