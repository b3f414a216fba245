// The clipboard widget and the snippet library as a user meets them: a text
// copied elsewhere shows in the clipboard history and goes to the library;
// the library captures the clipboard, the shortcut's palette finds a
// snippet and copies it, a template is filled in, a #tag in the search
// filters the panel, the palette and the window, and the library is
// exported to Downloads and imported back.
import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import {
  gotoWidget,
  ipc,
  pause,
  readStoreFile,
  WAIT_MS,
  withAppAndBrowser,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const HOME = mkdtempSync(join(tmpdir(), "trovane-e2e-home-"));
const EXPORTED = join(HOME, "Downloads", "library.json");

describe("clipboard history and snippet library", () => {
  let app;
  let browser;
  let page;
  const panel = (id) => page.locator(`section[data-widget-id="${id}"]`);

  async function screenshot(locator, name) {
    mkdirSync(RESULTS, { recursive: true });
    await locator.screenshot({ path: join(RESULTS, name) });
  }

  // The shell listens from its first render on; retry until it went there.
  const openWidget = (id, body) =>
    gotoWidget(app, page, id, { ready: body });

  // What another program copies.
  const copyElsewhere = async (text) =>
    assert.equal(
      (await ipc(app, "plugin:clipboard-manager|write_text", { text })).status,
      200,
    );

  async function clipboardHolds(text) {
    const deadline = Date.now() + WAIT_MS;
    let last;
    while (Date.now() < deadline) {
      last = (await ipc(app, "plugin:clipboard-manager|read_text")).body;
      if (last === text) return;
      await pause(50);
    }
    assert.fail(
      `the clipboard holds ${JSON.stringify(last)}, not ${JSON.stringify(text)}`,
    );
  }

  withAppAndBrowser(
    async (started) => {
      ({ app, browser, page } = started);
      await page.setViewportSize({ width: 480, height: 760 });
      await page.goto(app.mainUrl);
    },
    // The headless open dialog answers the exported file.
    { env: { HOME, TROVANE_DIALOG_ANSWERS: EXPORTED } },
  );
  after(() => rmSync(HOME, { recursive: true, force: true }));

  it("keeps what is copied once history is on, and saves an entry to the library", async () => {
    await openWidget("clipboard", ".clipboard-widget");
    const clipboard = panel("clipboard");
    await clipboard.getByRole("button", { name: "Turn on history" }).click();
    await clipboard
      .getByText("Save clipboard history")
      .waitFor({ timeout: WAIT_MS });
    await copyElsewhere("Hola {{nombre}}, nos vemos el lunes");
    const row = clipboard.locator(".clip-item", { hasText: "Hola {{nombre}}" });
    await row.waitFor({ timeout: WAIT_MS });
    // A concealed copy never shows.
    assert.equal(
      (await ipc(app, "clipboard_write_concealed", { text: "token-secreto" }))
        .status,
      200,
    );
    await copyElsewhere("segunda copia");
    await clipboard
      .locator(".clip-item", { hasText: "segunda copia" })
      .waitFor({ timeout: WAIT_MS });
    assert.equal(
      await clipboard
        .locator(".clip-item", { hasText: "token-secreto" })
        .count(),
      0,
    );
    await row.getByRole("button", { name: "Add to Library" }).click();
    await row
      .getByText("Saved to Library: Hola {{nombre}}, nos vemos el lunes")
      .waitFor({ timeout: WAIT_MS });
    await screenshot(clipboard, "clipboard-history.png");
  });

  it("captures the clipboard into the library, once", async () => {
    await openWidget("library", ".library");
    const library = panel("library");
    await library
      .locator(".lib-row", { hasText: "Hola {{nombre}}" })
      .waitFor({ timeout: WAIT_MS });
    await copyElsewhere("git log --oneline --graph");
    const capture = library.getByRole("button", {
      name: "Add clipboard to Library",
    });
    await capture.click();
    await library
      .getByText("Saved to Library: git log --oneline --graph")
      .waitFor({ timeout: WAIT_MS });
    await library
      .locator(".lib-row", { hasText: "git log --oneline --graph" })
      .waitFor({ timeout: WAIT_MS });
    await capture.click();
    await library
      .getByText("Already in Library: git log --oneline --graph")
      .waitFor({ timeout: WAIT_MS });
    assert.equal(await library.locator(".lib-row").count(), 2);
    await screenshot(library, "library-panel.png");
  });

  it("finds a snippet through the palette and copies it with the keyboard", async () => {
    await ipc(app, "plugin:event|emit", { event: "library-palette" });
    const palette = page.getByRole("dialog", { name: "Search the Library" });
    await palette.waitFor({ timeout: WAIT_MS });
    const search = palette.getByPlaceholder("Three letters and Enter…");
    await search.fill("git");
    assert.equal(await palette.locator(".lib-row").count(), 1);
    await screenshot(palette, "library-palette.png");
    await search.press("Enter");
    await clipboardHolds("git log --oneline --graph");
    await palette.waitFor({ state: "detached", timeout: WAIT_MS });
    const data = await readStoreFile(app, "library.data", (value) =>
      value?.data?.snippets?.some((one) => one.uses === 1),
    );
    assert.equal(
      data.data.snippets.find((one) => one.body === "git log --oneline --graph")
        .uses,
      1,
    );
  });

  it("fills a template's variables before copying it", async () => {
    await ipc(app, "plugin:event|emit", { event: "library-palette" });
    const palette = page.getByRole("dialog", { name: "Search the Library" });
    await palette.waitFor({ timeout: WAIT_MS });
    await palette.getByPlaceholder("Three letters and Enter…").fill("lunes");
    await palette.getByPlaceholder("Three letters and Enter…").press("Enter");
    const value = palette.getByPlaceholder("Value…");
    await value.fill("Ana");
    await palette
      .getByTestId("fill-preview")
      .getByText("Hola Ana, nos vemos el lunes")
      .waitFor({ timeout: WAIT_MS });
    await screenshot(palette, "library-fill.png");
    await value.press("Enter");
    await clipboardHolds("Hola Ana, nos vemos el lunes");
    await palette.waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("browses the folder tree over the panel", async () => {
    await openWidget("library", ".library");
    const library = panel("library");
    await library
      .locator(".lib-row", { hasText: "git log" })
      .getByRole("button", { name: "Edit" })
      .click();
    await library.getByLabel("Category").fill("Dev / Git");
    await library.getByLabel("Tags (comma)").fill("#Terminal, git");
    await library.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Folder tree" }).click();
    const tree = page.getByRole("dialog", { name: "Tree" });
    await tree.waitFor({ timeout: WAIT_MS });
    await tree
      .getByRole("button", { name: /^Git/ })
      .waitFor({ timeout: WAIT_MS });
    await screenshot(tree, "library-tree.png");
    await tree.getByRole("button", { name: /^Dev/ }).click();
    await tree.waitFor({ state: "detached", timeout: WAIT_MS });
    assert.deepEqual(
      await library.locator(".lib-row .lib-title").allTextContents(),
      ["git log --oneline --graph"],
    );
    await library.getByRole("button", { name: "All", exact: true }).click();
    await library.locator(".lib-row").nth(1).waitFor({ timeout: WAIT_MS });
  });

  it("filters the list by a #tag typed into the search", async () => {
    await openWidget("library", ".library");
    const library = panel("library");
    const titles = () => library.locator(".lib-row .lib-title").allTextContents();
    const search = library.locator(".lib-search input");
    // Typed as a user does: the number sign is a shifted key.
    await search.click();
    await page.keyboard.type("#terminal");
    assert.equal(await search.inputValue(), "#terminal");
    await library.locator(".lib-row").first().waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await titles(), ["git log --oneline --graph"]);
    await screenshot(library, "library-tag-search.png");
    // The tag in any letter case, after a word and beside another tag: the
    // snippets carrying every tag whose text holds the word.
    for (const text of ["graph #TERMINAL", "#git #terminal"]) {
      await search.fill(text);
      await library.locator(".lib-row", { hasText: "Hola" }).waitFor({ state: "detached", timeout: WAIT_MS });
      assert.deepEqual(await titles(), ["git log --oneline --graph"], text);
    }
    // "nos" is in the other snippet, which carries no tag.
    await search.fill("nos #terminal");
    await library.locator(".lib-none").waitFor({ timeout: WAIT_MS });
    // A tag no snippet carries leaves nothing, even where the word itself is in one.
    await search.fill("#graph");
    await library.locator(".lib-none").waitFor({ timeout: WAIT_MS });
    await search.fill("");
    await library.locator(".lib-row").nth(1).waitFor({ timeout: WAIT_MS });

    // The shortcut's palette reads the same tokens.
    await ipc(app, "plugin:event|emit", { event: "library-palette" });
    const palette = page.getByRole("dialog", { name: "Search the Library" });
    await palette.waitFor({ timeout: WAIT_MS });
    await palette.getByPlaceholder("Three letters and Enter…").click();
    await page.keyboard.type("#terminal");
    await palette.locator(".lib-row", { hasText: "Hola" }).waitFor({ state: "detached", timeout: WAIT_MS });
    assert.deepEqual(await palette.locator(".lib-row .lib-title").allTextContents(), ["git log --oneline --graph"]);
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached", timeout: WAIT_MS });
  });

  it("exports the library to Downloads and imports it back", async () => {
    await openWidget("library", ".library");
    const library = panel("library");
    await library.getByRole("tab", { name: "Usage" }).click();
    await library.getByRole("button", { name: "Export" }).click();
    await library
      .getByText(`Exported to ${EXPORTED}`)
      .waitFor({ timeout: WAIT_MS });
    assert.ok(existsSync(EXPORTED));
    const exported = JSON.parse(readFileSync(EXPORTED, "utf8"));
    assert.equal(exported.kind, "quorvantel-trovane-library");
    assert.equal(exported.snippets.length, 2);
    assert.ok(
      app.opened.some((request) => request.target.endsWith("library.json")),
      "the export was not shown",
    );

    await library.getByRole("tab", { name: "List" }).click();
    const gone = library.locator(".lib-row", { hasText: "git log" });
    await gone.hover();
    await gone.getByRole("button", { name: "Delete" }).click();
    await gone.waitFor({ state: "detached", timeout: WAIT_MS });
    await library.getByRole("tab", { name: "Usage" }).click();
    await library.getByRole("button", { name: "Import" }).click();
    await library
      .getByText("Imported 1 snippets (1 were already here).")
      .waitFor({ timeout: WAIT_MS });
    await screenshot(library, "library-usage.png");
    const data = await readStoreFile(
      app,
      "library.data",
      (value) => value?.data?.snippets?.length === 2,
    );
    assert.deepEqual(data.data.snippets.map((one) => one.body).sort(), [
      "Hola {{nombre}}, nos vemos el lunes",
      "git log --oneline --graph",
    ]);
  });

  it("shows a whole snippet in the library's window and copies it", async () => {
    await page.locator('[data-widget-menu="library"]').click();
    await page.locator('[data-menu-key="view"]').click();
    await page.locator('[data-menu-key="window"]').click();
    const view = await browser.context.newPage();
    try {
      await view.setViewportSize({ width: 760, height: 560 });
      const deadline = Date.now() + WAIT_MS;
      while (!app.windows.has("widget-library")) {
        if (Date.now() > deadline) assert.fail("no library window");
        await pause(50);
      }
      await view.goto(app.windows.get("widget-library"));
      const window = view.locator('[data-view="library-window"]');
      await window.waitFor({ timeout: WAIT_MS });
      await window.locator(".lib-row", { hasText: "Hola {{nombre}}" }).click();
      await window
        .locator(".lib-body", {
          hasText: "Hola {{nombre}}, nos vemos el lunes",
        })
        .waitFor({ timeout: WAIT_MS });
      await window.locator(".lib-row", { hasText: "git log" }).click();
      await window
        .locator(".lib-body", { hasText: "git log --oneline --graph" })
        .waitFor({ timeout: WAIT_MS });
      await window
        .locator(".lib-detail")
        .getByRole("button", { name: "Copy" })
        .click();
      await clipboardHolds("git log --oneline --graph");
      await view.screenshot({ path: join(RESULTS, "library-window.png") });
      const search = window.locator(".lib-search input");
      await search.click();
      await view.keyboard.type("#terminal");
      await window.locator(".lib-row", { hasText: "Hola" }).waitFor({ state: "detached", timeout: WAIT_MS });
      assert.deepEqual(await window.locator(".lib-row .lib-title").allTextContents(), ["git log --oneline --graph"]);
    } finally {
      await view.close();
    }
  });

  it("saves the clipboard from the tray's capture item and says so in a notification", async () => {
    // A capture that is still running ignores the item: pick it until the
    // notification comes.
    const captured = async (body) => {
      const deadline = Date.now() + WAIT_MS;
      for (;;) {
        const before = app.notifications.length;
        await ipc(app, "plugin:event|emit", {
          event: "capture-clipboard-to-library",
        });
        const settle = Date.now() + 1_000;
        while (Date.now() < settle && app.notifications.length === before)
          await pause(25);
        if (
          app.notifications
            .slice(before)
            .some(
              (notice) => notice.title === "Library" && notice.body === body,
            )
        )
          return;
        if (Date.now() > deadline)
          assert.fail(
            `no notification "${body}" (shown: ${JSON.stringify(app.notifications)})`,
          );
      }
    };
    await copyElsewhere("echo desde el tray");
    await captured("Saved to Library: echo desde el tray");
    await captured("Already in Library: echo desde el tray");
    assert.equal(
      (await ipc(app, "clipboard_write_concealed", { text: "clave" })).status,
      200,
    );
    await captured(
      "That's flagged as a secret (a password manager): not saved.",
    );
  });
});
