// A second launch with a link of the scheme: the new process hands the link
// over and ends, and the running instance's page acts on it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import {
  WAIT_MS,
  appBinary,
  ipc,
  pause,
  startApp,
  withAppAndBrowser,
} from "./harness.mjs";

// Runs the binary with `args` in the first app's environment; resolves with
// its exit code and standard output, or rejects when it does not end.
function launchAgain(app, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(appBinary(), args, {
      env: app.env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(
        new Error(
          `the second launch did not end within ${WAIT_MS} ms\n--- stdout ---\n${stdout}\n--- stderr ---\n${stderr}`,
        ),
      );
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

  it("hands the link to the running instance, whose page answers a link that does nothing with a notice", async () => {
    const second = await launchAgain(app, [
      "qv-trovane://metrics/add?claim=AB12&name=Pasos",
    ]);
    assert.equal(second.code, 0, second.stderr);
    assert.doesNotMatch(second.stdout, /^window /m);
    const toast = page.locator("[data-toast]");
    await toast.waitFor({ timeout: WAIT_MS });
    assert.match(
      await toast.innerText(),
      /That link doesn't match any Trovane action\.|Ese link no corresponde a ninguna acción de Trovane\./,
    );
  });

  it("a catalog link opens the popover's catalog section", async () => {
    const second = await launchAgain(app, [
      "qv-trovane://catalog?id=com.example.widget",
    ]);
    assert.equal(second.code, 0, second.stderr);
    const section = page.locator('[data-view="catalog-sheet"]');
    await section.waitFor({ timeout: WAIT_MS });
    await section.locator("[data-close]").click();
    await section.waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("timer links start and cancel a countdown", async () => {
    const timers = async () => {
      const answer = await ipc(app, "timer_state", {});
      assert.equal(answer.status, 200, JSON.stringify(answer));
      return answer.body.timers;
    };
    const until = async (what, check) => {
      const deadline = Date.now() + WAIT_MS;
      while (!(await check())) {
        if (Date.now() > deadline) assert.fail(`never: ${what}`);
        await pause(100);
      }
    };
    assert.equal(
      (await launchAgain(app, ["qv-trovane://timer/start?minutes=5&label=Tea"]))
        .code,
      0,
    );
    await until("the link started the timer", async () =>
      (await timers()).some(
        (timer) => timer.label === "Tea" && timer.durationMs === 300_000,
      ),
    );
    assert.equal(
      (await launchAgain(app, ["qv-trovane://timer/cancel"])).code,
      0,
    );
    await until(
      "the link cancelled it",
      async () => (await timers()).length === 0,
    );
  });
});

describe("desktop registration", () => {
  // Written once the first call is answered: the entries, complete, with no
  // temporary sibling left behind.
  it("a fresh start registers the scheme and the calendar files after its first answer", async () => {
    const app = await startApp({ firstStart: true });
    try {
      const { status } = await ipc(app, "is_dev_build");
      assert.equal(status, 200);
      const applications = join(
        app.folders.xdgFolders.XDG_DATA_HOME,
        "applications",
      );
      const mimeapps = join(
        app.folders.xdgFolders.XDG_CONFIG_HOME,
        "mimeapps.list",
      );
      const deadline = Date.now() + WAIT_MS;
      const entries = () =>
        existsSync(applications) ? readdirSync(applications).sort() : [];
      // The calendar entry is the last of the three written.
      const written = () =>
        existsSync(mimeapps) &&
        entries().some((name) => name.endsWith("-ics.desktop"));
      while (!written() && Date.now() < deadline) await pause(50);
      const names = entries();
      assert.equal(names.length, 2, `entries: ${names.join(", ")}`);
      const calendar = names.find((name) => name.endsWith("-ics.desktop"));
      const scheme = names.find((name) => name !== calendar);
      assert.ok(
        calendar && scheme?.endsWith(".desktop"),
        `entries: ${names.join(", ")}`,
      );
      const schemeEntry = readFileSync(join(applications, scheme), "utf8");
      const handled =
        /^MimeType=x-scheme-handler\/(qv-trovane(?:-dev)?);$/m.exec(
          schemeEntry,
        );
      assert.ok(handled, schemeEntry);
      assert.match(schemeEntry, /^Exec=\S+ %u$/m);
      assert.match(
        readFileSync(join(applications, calendar), "utf8"),
        /^MimeType=text\/calendar;$/m,
      );
      assert.match(
        readFileSync(mimeapps, "utf8"),
        new RegExp(
          `^\\[Default Applications\\]\nx-scheme-handler/${handled[1]}=${scheme.replace(/\./g, "\\.")};$`,
          "m",
        ),
      );
      assert.deepEqual(
        readdirSync(app.folders.xdgFolders.XDG_CONFIG_HOME).filter((name) =>
          name.startsWith("mimeapps"),
        ),
        ["mimeapps.list"],
      );
    } finally {
      await app.stop();
    }
  });
});
