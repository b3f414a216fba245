// The media widget as a user meets it: dropped files play and queue to
// watch later, the lists remove and clear what they hold, the media
// window sends list entries to its panes and follows the heard pane, and a
// container the page cannot decode goes to an installed player, whose
// failure to start is worded in the interface language.
import assert from "node:assert/strict";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import {
  WAIT_MS,
  getBytes,
  ipc,
  pause,
  readStoreFile,
  windowUrl,
  withAppAndBrowser,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const TONE = fileURLToPath(
  new URL("../files/fixtures/tone.wav", import.meta.url),
);

// Drops files on the page as a desktop would: a drop whose data carries their file URIs.
async function dropFiles(page, selector, paths) {
  await page.evaluate(
    ({ selector, uris }) => {
      const target = document.querySelector(selector);
      const box = target.getBoundingClientRect();
      const data = new DataTransfer();
      data.setData("text/uri-list", uris.join("\r\n"));
      const at = {
        clientX: box.left + box.width / 2,
        clientY: box.top + box.height / 2,
        bubbles: true,
        cancelable: true,
        dataTransfer: data,
      };
      target.dispatchEvent(new DragEvent("dragenter", at));
      target.dispatchEvent(new DragEvent("dragover", at));
      target.dispatchEvent(new DragEvent("drop", at));
    },
    {
      selector,
      uris: paths.map(
        (path) => `file://${path.split("/").map(encodeURIComponent).join("/")}`,
      ),
    },
  );
}

async function screenshot(locator, name) {
  mkdirSync(RESULTS, { recursive: true });
  await locator.screenshot({ path: join(RESULTS, name) });
}

describe("media widget", () => {
  let app;
  let browser;
  let page;
  const folder = mkdtempSync(join(tmpdir(), "trovane-e2e-media-"));
  const files = ["one", "two", "three"].map((name) =>
    join(folder, `tone ${name}.wav`),
  );
  for (const file of files) copyFileSync(TONE, file);
  after(() => rmSync(folder, { recursive: true, force: true }));
  // An installed player: its desktop entry and a program that notes the file
  // it got. Of the system's data folders only the MIME database is seen, so
  // the machine's own players' entries are never offered.
  const dataHome = join(folder, "data");
  const dataDirs = join(folder, "system-data");
  mkdirSync(dataDirs);
  symlinkSync("/usr/share/mime", join(dataDirs, "mime"));
  const bin = join(folder, "bin");
  const handed = join(folder, "handed.txt");
  mkdirSync(join(dataHome, "applications"), { recursive: true });
  mkdirSync(bin);
  writeFileSync(
    join(dataHome, "applications", "vlc.desktop"),
    "[Desktop Entry]\nType=Application\nName=VLC media player\nMimeType=video/x-matroska;\nExec=vlc --started-from-file %U\n",
  );
  writeFileSync(
    join(bin, "vlc"),
    `#!/bin/sh\nprintf '%s' "$1" > '${handed}.part' && mv '${handed}.part' '${handed}'\n`,
    { mode: 0o755 },
  );
  const media = () => page.locator('section[data-widget-id="media"] .media');

  withAppAndBrowser(
    async (started) => {
      ({ app, browser, page } = started);
      await page.setViewportSize({ width: 640, height: 900 });
      await page.goto(app.mainUrl);
      await page.waitForSelector('[data-view="popover"] [role=tab]', {
        timeout: WAIT_MS,
      });
      const deadline = Date.now() + WAIT_MS;
      for (;;) {
        await ipc(app, "plugin:event|emit", {
          event: "trovane:goto-widget",
          payload: { id: "media" },
        });
        if (
          (await page.locator('section[data-widget-id="media"]').count()) === 1
        )
          break;
        if (Date.now() > deadline)
          assert.fail("the popover never showed the media widget");
        await pause(200);
      }
      await media().waitFor({ timeout: WAIT_MS });
    },
    {
      env: {
        XDG_DATA_HOME: dataHome,
        XDG_DATA_DIRS: dataDirs,
        PATH: `${bin}:${process.env.PATH}`,
      },
    },
  );

  it("plays the first dropped file and queues the others to watch later", async () => {
    await dropFiles(page, 'section[data-widget-id="media"] .media', [
      ...files,
      join(folder, "notes.txt"),
    ]);
    await media().locator("audio").waitFor({ timeout: WAIT_MS });
    await media().locator(".media-notice").waitFor({ timeout: WAIT_MS });
    assert.match(await media().locator(".media-notice").textContent(), /2/);
    const stored = await readStoreFile(
      app,
      "media.data",
      (value) =>
        value.data?.watchLater?.length === 2 &&
        value.data?.history?.length === 1,
    );
    assert.deepEqual(
      stored.data.watchLater.map((item) => item.url),
      [files[2], files[1]],
    );
    assert.equal(stored.data.history[0].url, files[0]);
    assert.equal(stored.data.url, files[0]);
  });

  it("plays the picked file through the window's token, which no other client has", async () => {
    // The element sends no header: the page's cookie carries the token.
    const played = await media()
      .locator("audio")
      .evaluate(
        (element) =>
          new Promise((resolve, reject) => {
            element.addEventListener(
              "ended",
              () => resolve(element.currentTime),
              { once: true },
            );
            element.addEventListener(
              "error",
              () => reject(new Error(`media error ${element.error?.code}`)),
              { once: true },
            );
            element.muted = true;
            element.currentTime = 0;
            element.play().catch(reject);
          }),
      );
    assert.ok(played > 0);
    const url = `${app.origin}/asset/${encodeURIComponent(files[0])}`;
    assert.equal((await getBytes(url)).status, 401);
    assert.equal(
      (await getBytes(url, { "X-Trovane-Token": "0000" })).status,
      401,
    );
    const bytes = readFileSync(files[0]);
    for (const carried of [
      { "X-Trovane-Token": app.token },
      { Cookie: `trovane-token-main=${app.token}` },
    ]) {
      const served = await getBytes(url, carried);
      assert.equal(served.status, 200);
      assert.ok(served.body.equals(bytes));
    }
  });

  it("lists, removes and clears the saved entries", async () => {
    await media().locator(".media-bar button[aria-pressed]").last().click();
    const lists = media().locator(".media-lists");
    await lists.waitFor({ timeout: WAIT_MS });
    assert.equal(await media().locator(".media-stage").isHidden(), true);
    await lists
      .locator(".media-item", { hasText: "tone three.wav" })
      .waitFor({ timeout: WAIT_MS });
    assert.equal(await lists.locator(".media-item").count(), 2);
    await screenshot(media(), "media-lists.png");

    await lists
      .locator(".media-item", { hasText: "tone two.wav" })
      .locator("button")
      .last()
      .click();
    await readStoreFile(
      app,
      "media.data",
      (value) => value.data?.watchLater?.length === 1,
    );
    assert.equal(await lists.locator(".media-item").count(), 1);

    // History: the first click only arms the clear-all button.
    await lists.locator(".media-tab").last().click();
    await lists
      .locator(".media-item", { hasText: "tone one.wav" })
      .waitFor({ timeout: WAIT_MS });
    await lists.locator(".media-clear-all").click();
    await lists
      .locator(".media-clear-all.media-armed")
      .waitFor({ timeout: WAIT_MS });
    assert.equal(await lists.locator(".media-item").count(), 1);
    await lists.locator(".media-clear-all").click();
    const cleared = await readStoreFile(
      app,
      "media.data",
      (value) => value.data?.history?.length === 0,
    );
    assert.equal(cleared.data.history.length, 0);
    assert.equal(cleared.data.watchLater.length, 1);
    await lists.locator(".media-tab").first().click();
  });

  it("sends list entries to the panes of the media window", async () => {
    const opened = await ipc(app, "open_widget_window", {
      id: "media",
      title: "Media",
      width: 900,
      height: 560,
      resizable: true,
    });
    assert.equal(opened.status, 200);
    const view = await browser.context.newPage();
    try {
      await view.setViewportSize({ width: 900, height: 560 });
      await view.goto(await windowUrl(app, "widget-media"));
      const window = view.locator(".media-window");
      await window.waitFor({ timeout: WAIT_MS });
      assert.equal(await window.locator(".media-pane").count(), 1);

      await window.locator(".media-layouts button").nth(1).click();
      assert.equal(await window.locator(".media-pane").count(), 2);
      await window.locator(".media-bar > button[aria-pressed]").click();
      const side = window.locator(".media-side");
      await side.locator(".media-item", { hasText: "tone three.wav" }).click();
      const first = window.locator('.media-pane[data-pane="0"]');
      await first.locator("audio").waitFor({ timeout: WAIT_MS });
      await first
        .locator(".media-pane-label", { hasText: "tone three.wav" })
        .waitFor({ timeout: WAIT_MS });
      assert.equal(await first.getAttribute("class"), "media-pane media-heard");

      // The second pane takes a link typed in its editor; the first stays heard.
      const second = window.locator('.media-pane[data-pane="1"]');
      await second.locator(".media-pane-empty").click();
      await second.locator("input").fill(files[0]);
      await second.locator("input").press("Enter");
      await second
        .locator(".media-pane-label", { hasText: "tone one.wav" })
        .waitFor({ timeout: WAIT_MS });
      await second.locator("audio").waitFor({ timeout: WAIT_MS });
      assert.equal(
        await second.locator("audio").evaluate((element) => element.muted),
        true,
      );

      // Taking the second pane's sound mutes the first.
      await second.locator(".media-pane-bar button").first().click();
      await window
        .locator('.media-pane.media-heard[data-pane="1"]')
        .waitFor({ timeout: WAIT_MS });
      assert.equal(
        await first.locator("audio").evaluate((element) => element.muted),
        true,
      );
      assert.equal(
        await second.locator("audio").evaluate((element) => element.muted),
        false,
      );
      await screenshot(view.locator("body"), "media-window.png");

      // Back to one pane: the second pane's player goes away.
      await window.locator(".media-layouts button").first().click();
      assert.equal(await window.locator(".media-pane").count(), 1);
      assert.equal(await window.locator("audio").count(), 1);
      const history = await readStoreFile(
        app,
        "media.data",
        (value) => value.data?.history?.length === 2,
      );
      assert.deepEqual(
        history.data.history.map((item) => item.url),
        [files[0], files[2]],
      );
    } finally {
      await view.close();
    }
  });

  it("hands a file the page cannot decode to the installed player the user picks", async () => {
    const film = join(folder, "trip film.mkv");
    writeFileSync(film, "a container the web view does not decode");
    await media().locator(".media-input").fill(film);
    await media().locator(".media-input").press("Enter");
    const open = media().locator(".media-open-with");
    await open.waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await open.allTextContents(), ["VLC media player"]);
    assert.equal(await open.getAttribute("title"), "Open in VLC media player");
    await screenshot(media(), "media-open-with.png");
    // A player that does not start is worded in the interface language.
    const program = readFileSync(join(bin, "vlc"));
    writeFileSync(join(bin, "vlc"), "runnable, but no program", { mode: 0o755 });
    await open.click();
    const hint = media().locator(".media-failed .media-hint");
    await hint.waitFor({ timeout: WAIT_MS });
    assert.equal(
      await hint.textContent(),
      "Couldn't start “VLC media player”: it isn't a program this system can run",
    );
    await screenshot(media(), "media-player-failed.png");
    writeFileSync(join(bin, "vlc"), program, { mode: 0o755 });
    await open.click();
    const deadline = Date.now() + WAIT_MS;
    while (!existsSync(handed)) {
      if (Date.now() > deadline) assert.fail("the player never got the file");
      await pause(100);
    }
    assert.equal(readFileSync(handed, "utf8"), film);
  });
});
