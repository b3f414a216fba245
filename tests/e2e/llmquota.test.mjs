// The AI quota widget over a home folder of the test's own: the tracker tab
// paces a weekly quota, and the coding assistant's tab totals the fixture
// logs the test writes under ~/.claude/projects.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import { WAIT_MS, ipc, pause, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

const home = mkdtempSync(join(tmpdir(), "trovane-e2e-home-"));
const project = join(home, ".claude", "projects", "-home-user-app");
mkdirSync(project, { recursive: true });
const now = Date.now();
// Not before today's local midnight, so the day's row counts them at any hour.
const today = new Date(now).setHours(0, 0, 0, 0);
const line = (id, minutesAgo, model, usage) =>
  JSON.stringify({
    type: "assistant",
    requestId: `req-${id}`,
    timestamp: new Date(Math.max(now - minutesAgo * 60_000, today)).toISOString(),
    message: { id: `msg-${id}`, model, usage },
  });
writeFileSync(
  join(project, "session.jsonl"),
  [
    line(1, 20, "claude-sonnet-4-6-20260101", {
      input_tokens: 1_200,
      output_tokens: 300,
      cache_read_input_tokens: 0,
    }),
    line(2, 10, "claude-sonnet-4-6-20260101", {
      input_tokens: 800,
      output_tokens: 700,
    }),
    line(3, 5, "mystery-model", { output_tokens: 40 }),
    JSON.stringify({ type: "user", message: { content: "hi" } }),
    // The same message again, as a resumed session writes it: counted once.
    line(2, 10, "claude-sonnet-4-6-20260101", {
      input_tokens: 800,
      output_tokens: 700,
    }),
  ].join("\n") + "\n",
);

describe("AI quota widget", () => {
  let app;
  let page;
  const panel = () =>
    page.locator('section[data-widget-id="llmquota"] .llmquota');

  async function screenshot(name) {
    mkdirSync(RESULTS, { recursive: true });
    await panel().screenshot({ path: join(RESULTS, name) });
  }

  withAppAndBrowser(
    async (started) => {
      ({ app, page } = started);
      await page.setViewportSize({ width: 480, height: 900 });
      await page.goto(app.mainUrl);
      await page.waitForSelector('[data-view="popover"] [role=tab]', {
        timeout: WAIT_MS,
      });
      const deadline = Date.now() + WAIT_MS;
      for (;;) {
        await ipc(app, "plugin:event|emit", {
          event: "trovane:goto-widget",
          payload: { id: "llmquota" },
        });
        if ((await panel().count()) === 1) break;
        if (Date.now() > deadline)
          assert.fail("the popover never showed the widget");
        await pause(200);
      }
      await panel().waitFor({ timeout: WAIT_MS });
    },
    { env: { HOME: home, CLAUDE_CONFIG_DIR: "" } },
  );
  after(() => rmSync(home, { recursive: true, force: true }));

  it("paces a new weekly quota and takes a typed usage", async () => {
    // A new store: the reset is a week away and nothing is used yet.
    await panel().getByText("Saving quota").waitFor({ timeout: WAIT_MS });
    await panel()
      .getByText("Real Claude Code usage → see the “Claude Code” tab.")
      .waitFor({ timeout: WAIT_MS });
    await panel().locator('input[type="number"]').fill("30");
    await panel().getByText("High usage").waitFor({ timeout: WAIT_MS });
    assert.equal(await panel().getByRole("alert").count(), 0);
    await screenshot("llmquota-tracker.png");
  });

  it("totals the coding assistant's logs in its own tab", async () => {
    await panel().getByRole("tab", { name: "Claude Code" }).click();
    const rows = panel().locator(".llmquota-table tr");
    await rows.first().waitFor({ timeout: WAIT_MS });
    // 1,500 + 1,500 + 40 tokens, the repeat not counted; only the priced ones cost.
    assert.deepEqual(await rows.allTextContents(), [
      "Today3 k tokens≈ US$ 0.021",
      "5-hour block3 k tokens≈ US$ 0.021",
      "7 days3 k tokens≈ US$ 0.021",
    ]);
    await panel()
      .getByText(/^Block: \d\d:\d\d → \d\d:\d\d$/)
      .waitFor({ timeout: WAIT_MS });
    await panel()
      .getByText(
        "40 tokens come from models with no known price (mystery-model) and are left out of the estimate.",
      )
      .waitFor({
        timeout: WAIT_MS,
      });
    assert.equal(
      await panel().getByText("Couldn't read the Claude Code logs.").count(),
      0,
    );
    await screenshot("llmquota-claude.png");
  });
});
