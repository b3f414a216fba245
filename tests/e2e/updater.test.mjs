// The update flow against a local HTTPS endpoint: the banner offers the
// release the endpoint publishes, "Not now" puts it away, and the About
// page installs it; the program is replaced by the new version's.
//
// It needs a test build (build/debug/trovane, or TROVANE_TEST_BIN): only a
// test build may be pointed at a test's endpoint, authority and key.
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
  chmodSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  WAIT_MS,
  ipc,
  launchBrowser,
  makeSigningKey,
  pause,
  startApp,
  startHttpPeer,
} from "./harness.mjs";

const ROOT = fileURLToPath(new URL("../../", import.meta.url));
const RESULTS = join(ROOT, "test-results");
const TEST_BIN =
  process.env.TROVANE_TEST_BIN ?? join(ROOT, "build/debug/trovane");
const missing = !existsSync(TEST_BIN)
  ? `needs a test build of the program (${TEST_BIN}); make build-debug makes one`
  : !hasProgram("minisign")
    ? "needs minisign (scripts/bootstrap installs it)"
    : null;

function hasProgram(name) {
  try {
    execFileSync("sh", ["-c", 'command -v "$1"', "sh", name], {
      stdio: "ignore",
    });
    return true;
  } catch {
    return false;
  }
}

const quiet = (file, args, options = {}) =>
  execFileSync(file, args, { stdio: ["ignore", "pipe", "pipe"], ...options });

const script = (version, marker) =>
  `#!/bin/sh\nif [ "$1" = --version ]; then echo "trovane ${version}"; exit 0; fi\nprintf '%s\\n' "${version}" "$@" > '${marker}'\n`;

describe(
  "updates: banner, postponing and the About page's install",
  { skip: missing ?? false },
  () => {
    let folder;
    let peer;
    let app;
    let browser;
    let page;
    let marker;

    before(async () => {
      folder = mkdtempSync(join(tmpdir(), "trovane-e2e-update-"));
      peer = await startHttpPeer(folder);
      marker = join(folder, "relaunched.txt");
      // The installed tree the update replaces.
      const installed = join(folder, "installed", "trovane");
      mkdirSync(join(installed, "bin"), { recursive: true });
      writeFileSync(
        join(installed, "bin", "trovane"),
        script("0.309.0", marker),
      );
      chmodSync(join(installed, "bin", "trovane"), 0o700);
      // The release: its tree packed, signed with a key the test makes.
      const tree = join(folder, "tree");
      mkdirSync(join(tree, "bin"), { recursive: true });
      writeFileSync(join(tree, "bin", "trovane"), script("0.310.0", marker));
      chmodSync(join(tree, "bin", "trovane"), 0o700);
      const packageFile = join(folder, "package.tar.gz");
      quiet("tar", ["-czf", packageFile, "-C", tree, "."]);
      const { publicLine } = makeSigningKey(folder);
      quiet("minisign", [
        "-S",
        "-s",
        `${folder}/k.key`,
        "-m",
        packageFile,
        "-x",
        `${packageFile}.minisig`,
        "-t",
        "trovane\tversion:0.310.0",
      ]);
      const signature = readFileSync(`${packageFile}.minisig`).toString(
        "base64",
      );
      const base = `https://127.0.0.1:${peer.https}`;
      const put = (name, body) =>
        fetch(`http://127.0.0.1:${peer.http}/doc/${name}`, {
          method: "PUT",
          body,
        });
      await put("pkg", readFileSync(packageFile));
      await put(
        "latest.json",
        JSON.stringify({
          version: "0.310.0",
          notes: "Mejoras",
          pub_date: "2026-12-01T10:00:00Z",
          platforms: {
            "linux-x86_64-tarball": { url: `${base}/doc/pkg`, signature },
          },
        }),
      );
      process.env.TROVANE_BIN = TEST_BIN;
      [app, browser] = await Promise.all([
        startApp({
          env: {
            TROVANE_TEST_UPDATE_ENDPOINT: `${base}/doc/latest.json`,
            TROVANE_TEST_CA: peer.ca,
            TROVANE_TEST_PUBKEY: publicLine,
            TROVANE_TEST_INSTALL_ROOT: installed,
          },
        }),
        launchBrowser(),
      ]);
      page = browser.page;
      await page.setViewportSize({ width: 380, height: 560 });
      await page.goto(app.mainUrl);
    });

    after(async () => {
      await browser?.close();
      await app?.stop();
      peer?.child.kill();
      if (folder) rmSync(folder, { recursive: true, force: true });
    });

    it("offers the release in the banner and puts it away for the day", async () => {
      const banner = page.locator('[data-update-banner="available"]');
      await banner.waitFor({ timeout: WAIT_MS * 2 });
      assert.match(await banner.innerText(), /0\.310\.0/);
      mkdirSync(RESULTS, { recursive: true });
      await page.screenshot({ path: join(RESULTS, "updater-banner.png") });
      await banner.locator("[data-update-later]").click();
      await page
        .locator("[data-update-banner]")
        .waitFor({ state: "detached", timeout: WAIT_MS });
      await page.screenshot({ path: join(RESULTS, "updater-postponed.png") });
    });

    it("installs from the About page and ends on the new version", async () => {
      const exited = new Promise((resolve) =>
        app.child.once("exit", (code) => resolve(code)),
      );
      await ipc(app, "plugin:event|emit", { event: "open-about" });
      const controls = page.locator('[data-update-controls="available"]');
      await controls.waitFor({ timeout: WAIT_MS });
      await page.screenshot({ path: join(RESULTS, "updater-about.png") });
      await controls.locator("[data-update-install]").click();
      // The program replaced itself with the new version's, which records how it was started.
      const code = await Promise.race([
        exited,
        pause(WAIT_MS * 4).then(() => "timeout"),
      ]);
      assert.equal(code, 0);
      const lines = readFileSync(marker, "utf8").trim().split("\n");
      assert.deepEqual(lines, ["0.310.0", "--host=headless"]);
      assert.match(
        quiet(join(folder, "installed", "trovane", "bin", "trovane"), [
          "--version",
        ]).toString(),
        /trovane 0\.310\.0/,
      );
    });
  },
);
