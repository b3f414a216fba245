// The file tools as a user meets them: a file dropped on the window shows
// its facts in the file-information widget and, on request, its digests,
// which agree with the coreutils ones; a sound file dropped on the media
// widget plays in the page, and only a file the user chose is served.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { gotoWidget, ipc, WAIT_MS, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const TONE = fileURLToPath(new URL("../files/fixtures/tone.wav", import.meta.url));

// Drops files on the page as a desktop would: a drop whose data carries
// their file URIs.
async function dropFiles(page, selector, paths) {
  await page.evaluate(
    ({ selector, uris }) => {
      const target = document.querySelector(selector);
      const box = target.getBoundingClientRect();
      const data = new DataTransfer();
      data.setData("text/uri-list", uris.join("\r\n"));
      const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
      target.dispatchEvent(new DragEvent("dragenter", at));
      target.dispatchEvent(new DragEvent("dragover", at));
      target.dispatchEvent(new DragEvent("drop", at));
    },
    { selector, uris: paths.map((path) => `file://${path.split("/").map(encodeURIComponent).join("/")}`) },
  );
}

describe("file tools", () => {
  let app;
  let page;
  const folder = mkdtempSync(join(tmpdir(), "trovane-e2e-files-"));
  const file = join(folder, "notes file.txt");
  writeFileSync(file, "first line\nsecond line\nthird\r\n");
  const tone = join(folder, "tone one.wav");
  copyFileSync(TONE, tone);
  const other = join(folder, "other.wav");
  copyFileSync(TONE, other);
  after(() => rmSync(folder, { recursive: true, force: true }));
  const panel = () => page.locator('section[data-widget-id="fileinfo"] .fileinfo');

  async function screenshot(name, locator = panel()) {
    mkdirSync(RESULTS, { recursive: true });
    await locator.screenshot({ path: join(RESULTS, name) });
  }

  const openWidget = (id) => gotoWidget(app, page, id);

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 640, height: 900 });
    await page.goto(app.mainUrl);
    await openWidget("fileinfo");
    await panel().waitFor({ timeout: WAIT_MS });
  });

  it("shows a dropped file's facts and its digests", async () => {
    await dropFiles(page, 'section[data-widget-id="fileinfo"] .fileinfo', [file]);
    await panel().locator(".fi-name", { hasText: "notes file.txt" }).waitFor({ timeout: WAIT_MS });
    assert.equal(await panel().locator(".fi-badge").textContent(), "TXT");
    await panel().getByText("30 B").waitFor({ timeout: WAIT_MS });
    await panel().getByText("MIXED line endings").waitFor({ timeout: WAIT_MS });

    await panel().getByRole("button", { name: "Compute" }).click();
    const digest = panel().locator(".fi-digest");
    await digest.waitFor({ timeout: WAIT_MS });
    const sha256 = execFileSync("sha256sum", [file], { encoding: "utf8" }).split(" ")[0];
    assert.equal(await digest.textContent(), sha256);
    await panel().locator(".fi-verify-input").fill(`${sha256.toUpperCase()}  notes file.txt`);
    await panel().getByText("Matches (sha256)").waitFor({ timeout: WAIT_MS });
    await screenshot("fileinfo-dropped.png");
  });

  it("shows the back end's text for a path that is not there", async () => {
    const missing = join(folder, "missing.txt");
    await panel().locator(".fi-path").fill(missing);
    await panel().locator(".fi-path").press("Enter");
    await panel().locator(".fi-error", { hasText: `No existe la ruta: ${missing}` }).waitFor({ timeout: WAIT_MS });
  });

  it("plays a dropped sound file in the media widget and serves nothing else", async () => {
    // Not chosen by the user: the scope refuses it, and the scheme serves nothing.
    const refused = await ipc(app, "media_allow_file", { path: other });
    assert.equal(refused.status, 400);
    assert.match(refused.body, /^no se pudo habilitar el archivo: /);
    const probe = await page.evaluate(async (path) => (await fetch(`/asset/${encodeURIComponent(path)}`)).status, other);
    assert.equal(probe, 403);

    await openWidget("media");
    const media = page.locator('section[data-widget-id="media"] .media');
    await media.waitFor({ timeout: WAIT_MS });
    await dropFiles(page, 'section[data-widget-id="media"] .media', [tone]);
    const audio = media.locator("audio");
    await audio.waitFor({ timeout: WAIT_MS });
    await media.getByText("tone one.wav").waitFor({ timeout: WAIT_MS });
    // Muted, so no autoplay rule stands in the way; the element's own events say it played.
    const played = await audio.evaluate(
      (element) =>
        new Promise((resolve, reject) => {
          element.addEventListener("ended", () => resolve(element.currentTime), { once: true });
          element.addEventListener("error", () => reject(new Error(`media error ${element.error?.code}`)), { once: true });
          element.muted = true;
          element.currentTime = 0;
          element.play().catch(reject);
        }),
    );
    assert.ok(played > 0);
    const escape = await page.evaluate(async (path) => (await fetch(`/asset/${encodeURIComponent(path)}`)).status, `${folder}/x/../tone one.wav`);
    assert.equal(escape, 403);
    await screenshot("media-local-audio.png", media);
  });
});
