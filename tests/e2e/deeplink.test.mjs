// A second launch with a link of the scheme: the new process hands the link
// over and ends, and the running instance's page receives it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { describe, it } from "node:test";
import { WAIT_MS, appBinary, withAppAndBrowser } from "./harness.mjs";

// Runs the binary with `args` in the first app's environment; resolves with
// its exit code and standard output, or rejects when it does not end.
function launchAgain(app, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(appBinary(), args, { env: app.env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`the second launch did not end within ${WAIT_MS} ms\n--- stdout ---\n${stdout}\n--- stderr ---\n${stderr}`));
    }, WAIT_MS);
    child.once("error", reject);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    });
  });
}

describe("second launch with a deep link", () => {
  let app;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.goto(app.mainUrl);
    await page.waitForSelector('[data-view="popover"]', { timeout: WAIT_MS });
  });

  it("hands the link to the running instance, whose page receives it unchanged", async () => {
    const link = "qv-trovane://metrics/add?claim=AB12&name=Pasos";
    const second = await launchAgain(app, [link]);
    assert.equal(second.code, 0, second.stderr);
    assert.doesNotMatch(second.stdout, /^window /m);
    await page.waitForFunction((wanted) => document.querySelector('[data-view="popover"]')?.dataset.lastDeepLink === wanted, link, { timeout: WAIT_MS });
  });
});

