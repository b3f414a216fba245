// The planning widgets as a user meets them: the to-do list's quick entry,
// sections, reminder and deletion, and a calendar invite opened by a second
// launch (as the file manager's "Open with" does) that lands in the import
// dialog, goes into the calendar and sets an alarm; and the calendar's month
// grid as a screen reader meets it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import {
  appBinary,
  gotoWidget,
  readStoreFile,
  WAIT_MS,
  withAppAndBrowser,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

function launchAgain(app, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(appBinary(), args, {
      env: app.env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(
        new Error(
          `the second launch did not end within ${WAIT_MS} ms\n${stderr}`,
        ),
      );
    }, WAIT_MS);
    child.once("error", reject);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, stderr });
    });
  });
}

const pad = (n) => String(n).padStart(2, "0");
const utcStamp = (date) =>
  `${date.getUTCFullYear()}${pad(date.getUTCMonth() + 1)}${pad(date.getUTCDate())}T${pad(date.getUTCHours())}${pad(date.getUTCMinutes())}00Z`;

describe("the to-do list and calendar invites", () => {
  let app;
  let page;
  const folder = mkdtempSync(join(tmpdir(), "trovane-e2e-ics-"));
  const panel = (id) => page.locator(`section[data-widget-id="${id}"]`);
  after(() => rmSync(folder, { recursive: true, force: true }));

  async function screenshot(locator, name) {
    mkdirSync(RESULTS, { recursive: true });
    await locator.screenshot({ path: join(RESULTS, name) });
  }

  const openWidget = (id, body) =>
    gotoWidget(app, page, id, { ready: body });

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 640, height: 900 });
    await page.goto(app.mainUrl);
  });

  it("sorts quick entries into their sections, reminds, checks off and deletes", async () => {
    await openWidget("todo", ".todo-input");
    const todo = panel("todo");
    const input = todo.locator(".todo-input");
    for (const text of [
      "!llamar al banco",
      "comprar pan mañana",
      "leer el informe",
    ]) {
      await input.fill(text);
      await input.press("Enter");
    }
    await todo
      .locator(".todo-section.is-urgent .todo-text", {
        hasText: "llamar al banco",
      })
      .waitFor({ timeout: WAIT_MS });
    await todo
      .locator(".todo-section.is-tomorrow .todo-text", {
        hasText: "comprar pan mañana",
      })
      .waitFor({ timeout: WAIT_MS });
    const today = todo.locator(".todo-section.is-today .todo-line", {
      hasText: "leer el informe",
    });
    await today.waitFor({ timeout: WAIT_MS });

    await today.click({ button: "right" });
    await page
      .locator(".todo-menu-item", {
        hasText: /Recordar en 1 hora|Remind me in 1 hour/,
      })
      .click();
    await today
      .locator(".todo-chip", { hasText: "⏰" })
      .waitFor({ timeout: WAIT_MS });
    const stored = await readStoreFile(
      app,
      "todo.data",
      (value) => value?.data?.reminders?.length === 1,
    );
    assert.equal(stored.data.reminders[0].lineIds.length, 1);

    await todo.locator(".todo-section.is-urgent .todo-check").click();
    await todo
      .locator(".todo-section.is-done .todo-toggle", {
        hasText: /1 (hecha hoy|done today)/,
      })
      .waitFor({ timeout: WAIT_MS });
    await screenshot(todo, "todo-sections.png");

    await todo
      .locator(".todo-line", { hasText: "comprar pan mañana" })
      .click({ button: "right" });
    await page.locator(".todo-menu-item.is-danger").click();
    await readStoreFile(
      app,
      "todo.data",
      (value) =>
        value?.data?.removed?.length === 1 && value.data.lines.length === 2,
    );
  });

  it("takes an invite handed over by a second launch into the calendar with an alarm", async () => {
    const start = new Date(Date.now() + 2 * 86_400_000);
    start.setUTCHours(14, 30, 0, 0);
    const end = new Date(start.getTime() + 3_600_000);
    const invite = join(folder, "Invitación.ics");
    writeFileSync(
      invite,
      [
        "BEGIN:VCALENDAR",
        "PRODID:-//Google Inc//Google Calendar 70.9054//EN",
        "METHOD:REQUEST",
        "BEGIN:VEVENT",
        `DTSTART:${utcStamp(start)}`,
        `DTEND:${utcStamp(end)}`,
        "UID:e2e-1@example.com",
        "SUMMARY:Revisión del presupuesto",
        "LOCATION:Sala 3\\, piso 2",
        "END:VEVENT",
        "END:VCALENDAR",
        "",
      ].join("\r\n"),
    );
    const second = await launchAgain(app, [invite]);
    assert.equal(second.code, 0, second.stderr);
    const dialog = page.locator(".ics-dialog");
    await dialog.waitFor({ timeout: WAIT_MS });
    await dialog
      .locator(".ics-summary", { hasText: "Revisión del presupuesto" })
      .waitFor({ timeout: WAIT_MS });
    await dialog.locator(".ics-alarm input[type=checkbox]").check();
    const local = dialog.locator(".ics-buttons .button");
    await local.click();
    await local
      .filter({ hasText: /Agendado en Trovane|Added to Trovane/ })
      .waitFor({ timeout: WAIT_MS });
    await screenshot(dialog, "ics-import-dialog.png");

    const calendar = await readStoreFile(
      app,
      "calendar.data",
      (value) => value?.data?.events?.length === 1,
    );
    assert.match(
      calendar.data.events[0].text,
      /^\d\d:\d\d · Revisión del presupuesto$/,
    );
    assert.equal(calendar.data.events[0].uid, "e2e-1@example.com");
    const alarms = await readStoreFile(
      app,
      "alarms.data",
      (value) => value?.data?.alarms?.length === 1,
    );
    assert.match(alarms.data.alarms[0].label, /Revisión del presupuesto/);

    // The same file again: a new dialog, and the same event is not added twice.
    await dialog.locator(".ics-footer .button-primary").click();
    assert.equal((await launchAgain(app, [invite])).code, 0);
    await dialog.waitFor({ timeout: WAIT_MS });
    await dialog.locator(".ics-buttons .button").click();
    await dialog
      .locator(".ics-buttons .button", {
        hasText: /Agendado en Trovane|Added to Trovane/,
      })
      .waitFor({ timeout: WAIT_MS });
    await dialog.locator(".ics-footer .button-primary").click();
    const again = await readStoreFile(app, "calendar.data", (value) =>
      Array.isArray(value?.data?.events),
    );
    assert.equal(again.data.events.length, 1);

    await openWidget("calendar", ".calendar-grid");
    await panel("calendar").locator(".calendar-tabs [role=tab]").nth(1).click();
    await panel("calendar")
      .locator(".calendar-note-text", { hasText: "Revisión del presupuesto" })
      .waitFor({ timeout: WAIT_MS });
    await screenshot(panel("calendar"), "calendar-upcoming.png");
  });

  it("draws the month as a grid of day buttons, today current and the selected one pressed", async () => {
    // The last case left it on the upcoming list.
    await openWidget("calendar", ".calendar-tabs");
    await panel("calendar").locator(".calendar-tabs [role=tab]").nth(0).click();
    const grid = panel("calendar").getByRole("grid");
    await grid.waitFor({ timeout: WAIT_MS });
    const cells = await grid.getByRole("gridcell").count();
    assert.ok(cells >= 28 && cells % 7 === 0, `${cells} cells`);
    assert.equal(await grid.getByRole("gridcell").getByRole("button").count(), cells);
    // At the start today is the selected day.
    const today = grid.locator('button[aria-current="date"]');
    assert.equal(await today.count(), 1);
    const pressed = grid.getByRole("button", { pressed: true });
    assert.equal(await pressed.count(), 1);
    assert.equal(await pressed.getAttribute("data-day"), await today.getAttribute("data-day"));
    await pressed.focus();
    await page.keyboard.press("ArrowRight");
    await page.waitForFunction(
      () => document.activeElement?.getAttribute("aria-pressed") === "true" && document.activeElement.getAttribute("aria-current") === null,
      null,
      { timeout: WAIT_MS },
    );
    assert.equal(await grid.getByRole("button", { pressed: true }).count(), 1);
    assert.equal(await today.getAttribute("aria-pressed"), "false");
    await screenshot(panel("calendar"), "calendar-grid.png");
  });
});
