// On-screen alerts: each level raised as the alarms panel's preview raises
// it, its window's view, the user accepting it, and a copy on every monitor.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import {
  ipc,
  pause,
  WAIT_MS,
  windowUrl,
  withAppAndBrowser,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

// Sent as the typed wrapper alertPreview sends it.
function preview(flags, extra = {}) {
  return {
    body: "Reunión con el equipo",
    note: "Sala 3",
    sticky: false,
    blocking: false,
    omega: false,
    actions: [],
    menus: [],
    ...flags,
    ...extra,
  };
}

async function windowLabels(app) {
  const answer = await ipc(app, "plugin:window|get_all_windows");
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  return answer.body;
}

// Waits until the app's window list satisfies `ready`.
async function windowsUntil(app, ready) {
  const deadline = Date.now() + WAIT_MS;
  let labels = await windowLabels(app);
  while (!ready(labels)) {
    if (Date.now() > deadline)
      throw new Error(`windows stayed ${JSON.stringify(labels)}`);
    await pause(50);
    labels = await windowLabels(app);
  }
  return labels;
}

function alertLabels(labels) {
  return labels
    .filter((label) => /^(alert|alarm-block|alarm-omega)(-\d+)?$/.test(label))
    .sort();
}

// Opens an alert window's page, waits for its view with the alert and saves a screenshot.
async function openAlertView(browser, app, label, view, screenshot, size) {
  const page = await browser.context.newPage();
  await page.setViewportSize(size);
  await page.goto(await windowUrl(app, label));
  await page.waitForSelector(
    `[data-alert-view="${view}"] [data-alert-id="preview"], [data-alert-view="${view}"][data-alert-id="preview"]`,
    {
      timeout: WAIT_MS,
    },
  );
  mkdirSync(RESULTS, { recursive: true });
  await page.screenshot({ path: join(RESULTS, screenshot) });
  return page;
}

describe("alert windows on one monitor", () => {
  let app;
  let browser;

  withAppAndBrowser(async (started) => {
    ({ app, browser } = started);
    await started.page.goto(app.mainUrl);
    await started.page.waitForSelector('[data-view="popover"]', {
      timeout: WAIT_MS,
    });
  });

  const levels = [
    {
      level: "insist",
      flags: { sticky: true },
      extra: {
        actions: ["snooze", "done"],
        menus: [["snooze", ["snooze-15m", "snooze-1h"]]],
      },
      label: "alert",
      view: "banner",
      size: { width: 330, height: 110 },
      accept: ".alert-dismiss",
    },
    {
      level: "blocking",
      flags: { blocking: true },
      label: "alarm-block",
      view: "card",
      size: { width: 440, height: 300 },
      accept: ".alert-ok",
    },
    {
      level: "omega",
      flags: { omega: true },
      label: "alarm-omega",
      view: "omega",
      size: { width: 1280, height: 720 },
      accept: ".omega-ok",
    },
  ];

  for (const { level, flags, extra, label, view, size, accept } of levels) {
    it(`shows a ${level} alert in its window and closes it once accepted`, async () => {
      const raised = await ipc(app, "alert_preview", preview(flags, extra));
      assert.equal(raised.status, 200, JSON.stringify(raised.body));
      await windowsUntil(app, (labels) => labels.includes(label));
      const page = await openAlertView(
        browser,
        app,
        label,
        view,
        `alert-${level}.png`,
        size,
      );
      try {
        const button = page.locator(accept);
        // The omega's way out unlocks after its hold.
        await page.waitForSelector(`${accept}:not([disabled])`, {
          timeout: WAIT_MS,
        });
        await button.click();
        await windowsUntil(app, (labels) => !labels.includes(label));
        const live = await ipc(app, "alert_list");
        assert.deepEqual(live.body, []);
      } finally {
        await page.close();
        // A window that opens again under the label prints a new address.
        app.windows.delete(label);
      }
    });
  }

  it("shows a soft alert in the banner, which drains away by itself", async () => {
    const raised = await ipc(app, "alert_preview", preview({}));
    assert.equal(raised.status, 200, JSON.stringify(raised.body));
    await windowsUntil(app, (labels) => labels.includes("alert"));
    const page = await browser.context.newPage();
    try {
      await page.setViewportSize({ width: 330, height: 78 });
      await page.goto(await windowUrl(app, "alert"));
      // Its own 6 s may run out before a loaded machine draws it: then the page is empty.
      await page.waitForSelector('[data-alert-view="banner"]', {
        timeout: WAIT_MS,
      });
      mkdirSync(RESULTS, { recursive: true });
      await page.screenshot({ path: join(RESULTS, "alert-soft.png") });
      await windowsUntil(app, (labels) => !labels.includes("alert"));
      assert.deepEqual((await ipc(app, "alert_list")).body, []);
    } finally {
      await page.close();
      app.windows.delete("alert");
    }
  });

  it("answers an action from a drop-down menu", async () => {
    await ipc(
      app,
      "alert_preview",
      preview(
        { sticky: true },
        {
          actions: ["snooze"],
          menus: [{ action: "snooze", options: ["snooze-15m", "snooze-1h"] }],
        },
      ),
    );
    await windowsUntil(app, (labels) => labels.includes("alert"));
    const page = await openAlertView(
      browser,
      app,
      "alert",
      "banner",
      "alert-menu.png",
      { width: 330, height: 190 },
    );
    try {
      await page.locator(".alert-menu-toggle").click();
      await page.waitForSelector('[role="menuitem"][data-action="snooze-1h"]', {
        timeout: WAIT_MS,
      });
      await page.screenshot({ path: join(RESULTS, "alert-menu-open.png") });
      await page.locator('[role="menuitem"][data-action="snooze-1h"]').click();
      await windowsUntil(app, (labels) => !labels.includes("alert"));
    } finally {
      await page.close();
      app.windows.delete("alert");
    }
  });

  // Their windows open only the boot's stores and reach only themselves.
  it("the alert pages asked for nothing their windows may not have", async () => {
    const logs = (await ipc(app, "read_recent_logs")).body;
    assert.doesNotMatch(logs, /not allowed by ACL/);
  });
});

describe("alert windows on two monitors", () => {
  let app;
  let browser;

  withAppAndBrowser(
    async (started) => {
      ({ app, browser } = started);
      await started.page.goto(app.mainUrl);
      await started.page.waitForSelector('[data-view="popover"]', {
        timeout: WAIT_MS,
      });
    },
    { env: { TROVANE_MONITORS: "1920x1080@1+0+0;1920x1080@1+1920+0" } },
  );

  it("repeats an insisting alert on every monitor and closes both", async () => {
    await ipc(app, "alert_preview", preview({ sticky: true }));
    const labels = await windowsUntil(
      app,
      (all) => alertLabels(all).length === 2,
    );
    assert.deepEqual(alertLabels(labels), ["alert", "alert-1"]);
    const owner = await openAlertView(
      browser,
      app,
      "alert",
      "banner",
      "alert-owner-monitor.png",
      { width: 330, height: 78 },
    );
    const clone = await openAlertView(
      browser,
      app,
      "alert-1",
      "banner",
      "alert-second-monitor.png",
      { width: 330, height: 78 },
    );
    try {
      await clone.locator(".alert-dismiss").click();
      await windowsUntil(app, (all) => alertLabels(all).length === 0);
    } finally {
      await owner.close();
      await clone.close();
    }
  });

  it("keeps to the owner monitor once alerts on every screen are off", async () => {
    const off = await ipc(app, "set_alerts_on_all_screens", { on: false });
    assert.equal(off.status, 200);
    await ipc(app, "alert_preview", preview({ omega: true }));
    const labels = await windowsUntil(
      app,
      (all) => alertLabels(all).length > 0,
    );
    assert.deepEqual(alertLabels(labels), ["alarm-omega"]);
    await ipc(app, "alert_dismiss", { id: "preview", reason: "ok" });
    await windowsUntil(app, (all) => alertLabels(all).length === 0);
  });
});
