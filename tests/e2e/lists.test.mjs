// The tasks, checklists and quick links widgets in the popover as a user
// meets them: a task is added and checked off, a checklist is filled, a
// quick link is saved and opened (the headless back end prints what it was
// asked to open), and all three are still there after a reload.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { gotoWidget, pause, readStoreFile, WAIT_MS, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));

describe("tasks, checklists and quick links widgets", () => {
  let app;
  let page;
  const panel = (id) => page.locator(`section[data-widget-id="${id}"]`);

  async function screenshot(id, name) {
    mkdirSync(RESULTS, { recursive: true });
    await panel(id).screenshot({ path: join(RESULTS, name) });
  }

  // The shell listens from its first render on; retry until it went there.
  const openWidget = (id, body) =>
    gotoWidget(app, page, id, { ready: body });

  async function openedTarget(target) {
    const deadline = Date.now() + WAIT_MS;
    while (!app.opened.some((request) => request.target === target)) {
      if (Date.now() > deadline) assert.fail(`the app never asked to open ${target} (asked: ${JSON.stringify(app.opened)})`);
      await pause(50);
    }
  }

  // The store file once it holds what the panel shows.
  async function storeHas(name, ready) {
    assert.ok(ready(await readStoreFile(app, name, ready)), `${name} never held the expected data`);
  }

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 640, height: 900 });
    await page.goto(app.mainUrl);
  });

  it("adds a task, marks it urgent and checks it off", async () => {
    await openWidget("tasks", ".tasks");
    const tasks = panel("tasks");
    await tasks.getByText("Jot down what you need to do").waitFor({ timeout: WAIT_MS });
    const input = tasks.getByPlaceholder("New task…");
    for (const text of ["Buy milk", "Call Ana", "Water the plants"]) {
      await input.fill(text);
      await input.press("Enter");
    }
    await tasks.getByText("3 pending tasks").waitFor({ timeout: WAIT_MS });
    const rows = tasks.locator(".tasks-row .tasks-text");
    assert.deepEqual(await rows.allTextContents(), ["Water the plants", "Call Ana", "Buy milk"]);
    await tasks.locator(".tasks-row", { hasText: "Buy milk" }).getByRole("button", { name: "Mark urgent" }).click();
    await page.waitForFunction(() => document.querySelector('section[data-widget-id="tasks"] .tasks-row .tasks-text')?.textContent === "Buy milk", null, {
      timeout: WAIT_MS,
    });
    await tasks.getByLabel("Call Ana").check();
    await tasks.getByText("2 pending tasks").waitFor({ timeout: WAIT_MS });
    await tasks.getByRole("button", { name: "Clear 1 completed task" }).waitFor({ timeout: WAIT_MS });
    // A time is kept and handed to the agenda; no note says it cannot ring.
    await tasks.locator(".tasks-row", { hasText: "Water the plants" }).getByRole("button", { name: "Set time" }).click();
    await tasks.getByRole("menuitem").first().click();
    await tasks.locator(".tasks-row", { hasText: "Water the plants" }).locator(".tasks-pill").waitFor({ timeout: WAIT_MS });
    assert.equal(await tasks.getByRole("note").count(), 0);
    await screenshot("tasks", "lists-tasks.png");
    await storeHas("tasks.data", (value) => value.data?.tasks?.some((task) => task.text === "Call Ana" && task.done));
  });

  it("fills a checklist from a template and checks its steps", async () => {
    await openWidget("checklists", ".checklists");
    const lists = panel("checklists");
    await lists.getByRole("button", { name: "Create a list" }).click();
    const composer = lists.getByPlaceholder("Add…");
    await composer.fill("Antes de salir");
    await lists.getByRole("button", { name: "+ Section" }).click();
    for (const text of ["Pasaporte", "Recreo 9:30"]) {
      await composer.fill(text);
      await composer.press("Enter");
    }
    await lists.locator(".cl-chip-time", { hasText: "09:30" }).waitFor({ timeout: WAIT_MS });
    await lists.getByLabel("List name").fill("Viaje");
    await lists.getByLabel("List name").press("Enter");
    await lists.getByLabel("Pasaporte").check();
    await lists.getByText("1/2").waitFor({ timeout: WAIT_MS });
    // Applying books the timed line as a reminder in the alarms widget.
    await lists.getByRole("button", { name: "Apply" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.locator("button:not([disabled])", { hasText: "Apply" }).click();
    await dialog.getByText("1 reminder set.").waitFor({ timeout: WAIT_MS });
    await dialog.getByRole("button", { name: "Done" }).click();
    await storeHas("alarms.data", (value) => value.data?.alarms?.some((alarm) => alarm.label.startsWith("Recreo") && alarm.hour === 9 && alarm.minute === 30));
    await screenshot("checklists", "lists-checklists.png");
    await storeHas("checklists.data", (value) => value.data?.lists?.[0]?.name === "Viaje" && value.data.lists[0].lines.some((line) => line.checked));
  });

  it("saves quick links and opens them through the opener", async () => {
    await openWidget("quicklinks", ".quicklinks");
    const links = panel("quicklinks");
    await links.getByRole("button", { name: "Add a link" }).click();
    await links.getByLabel("URL", { exact: true }).fill("example.com/docs");
    await links.getByLabel("URL", { exact: true }).press("Enter");
    await links.locator(".ql-row", { hasText: "example.com" }).waitFor({ timeout: WAIT_MS });
    await links.getByRole("button", { name: "Add link" }).click();
    await links.getByLabel("URL", { exact: true }).fill("intranet");
    assert.equal(await links.getByRole("button", { name: "Save" }).isDisabled(), true);
    await links.getByLabel("URL", { exact: true }).fill(app.folders.localAppData);
    await links.getByLabel("Title (optional)").fill("Notes");
    await links.getByRole("button", { name: "Save" }).click();
    await links.locator(".ql-row", { hasText: "Notes" }).waitFor({ timeout: WAIT_MS });

    await links.locator(".ql-row", { hasText: "example.com" }).locator(".ql-open").click();
    await openedTarget("https://example.com/docs");
    const search = links.getByPlaceholder("Search… (Enter opens the first one)");
    await search.fill("notes");
    await search.press("Enter");
    await openedTarget(app.folders.localAppData);
    await search.fill("");

    // A target the opener refuses shows the back end's own message.
    await links.getByRole("button", { name: "Add link" }).click();
    await links.getByLabel("URL", { exact: true }).fill("/nonexistent/missing-notes");
    await links.getByRole("button", { name: "Save" }).click();
    await links.locator(".ql-row", { hasText: "missing-notes" }).locator(".ql-open").click();
    const refused = links.locator(".ql-failure");
    await refused.waitFor({ timeout: WAIT_MS });
    assert.notEqual((await refused.textContent()).trim(), "");
    assert.equal(
      app.opened.some((request) => request.target.includes("missing-notes")),
      false,
    );
    await links.locator(".ql-row", { hasText: "missing-notes" }).getByRole("button", { name: "Delete" }).click();
    await storeHas("quicklinks.data", (value) => value.data?.links?.length === 2 && value.data.links.every((link) => link.uses === 1));
    await screenshot("quicklinks", "lists-quicklinks.png");
  });

  it("keeps all three after a reload", async () => {
    await page.reload();
    await openWidget("tasks", ".tasks-row");
    assert.deepEqual(await panel("tasks").locator(".tasks-row .tasks-text").allTextContents(), ["Buy milk", "Water the plants", "Call Ana"]);
    assert.equal(await panel("tasks").getByLabel("Call Ana").isChecked(), true);
    await openWidget("checklists", ".cl-line");
    assert.equal(await panel("checklists").getByLabel("List name").inputValue(), "Viaje");
    assert.equal(await panel("checklists").getByLabel("Pasaporte").isChecked(), true);
    await openWidget("quicklinks", ".ql-row");
    assert.equal(await panel("quicklinks").locator(".ql-row").count(), 2);
  });
});
