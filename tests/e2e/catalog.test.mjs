// The catalog against a scripted local HTTPS server with a test CA and a
// test signing key: the signed catalog is fetched and shown in the popover's
// section and in its window, with its items' icons, its picture and the
// applications this desktop has; a test-signed package installs from it and
// shows in the popover.
// Plain loopback downloads, TROVANE_CATALOG_URL and the test key are read
// only by a test build, so this suite runs the Debug tree's program beside
// the release one the other suites use.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import {
  cpSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import {
  WAIT_MS,
  appBinary,
  ipc,
  launchBrowser,
  startApp,
  windowUrl,
} from "./harness.mjs";

const ROOT = fileURLToPath(new URL("../../", import.meta.url));
const RESULTS = join(ROOT, "test-results");
const ID = "pocket-clock";
const PACKAGE = `${ID}-1.0.0.zip`;
// A second widget, for developers: the onboarding recommends it.
const RECOMMENDED = "desk-clock";
const RECOMMENDED_PACKAGE = `${RECOMMENDED}-1.0.0.zip`;

function testBuild() {
  const named =
    process.env.TROVANE_TEST_BIN ??
    resolve(dirname(appBinary()), "../debug/trovane");
  return existsSync(named) ? named : null;
}

function run(argv, options = {}) {
  const done = spawnSync(argv[0], argv.slice(1), {
    encoding: "utf8",
    ...options,
  });
  if (done.status !== 0)
    throw new Error(`${argv.join(" ")}: ${done.stderr || done.error}`);
  return done.stdout;
}

// The scripted peer beside its test CA (tests/web/with-http-peer.sh), in a
// process group of its own so that stopping it stops the server too.
async function startPeer() {
  const child = spawn(
    "sh",
    [
      join(ROOT, "tests/web/with-http-peer.sh"),
      "sh",
      "-c",
      'echo "$TROVANE_HTTP_PEER $TROVANE_HTTPS_PEER $TROVANE_TEST_CA"; exec sleep 1800',
    ],
    {
      detached: true,
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  const line = await new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", resolveLine);
    child.once("exit", (code) =>
      reject(new Error(`the HTTP peer exited (${code})`)),
    );
  });
  const [http, https, ca] = line.trim().split(" ");
  return {
    http,
    https,
    ca,
    secure: (path) => `https://127.0.0.1:${https}${path}`,
    async put(name, bytes) {
      const answer = await fetch(`http://127.0.0.1:${http}/doc/${name}`, {
        method: "PUT",
        body: bytes,
      });
      assert.equal(answer.status, 204);
    },
    stop() {
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        // already gone
      }
    },
  };
}

// A key pair of the real minisign, made for this run only.
function makeKey(folder) {
  run([
    "minisign",
    "-G",
    "-W",
    "-f",
    "-p",
    join(folder, "test.pub"),
    "-s",
    join(folder, "test.key"),
  ]);
  const publicLine = readFileSync(join(folder, "test.pub"), "utf8").split(
    "\n",
  )[1];
  return {
    publicLine,
    sign(file) {
      run([
        "minisign",
        "-S",
        "-s",
        join(folder, "test.key"),
        "-m",
        file,
        "-x",
        `${file}.minisig`,
        "-t",
        "test",
      ]);
      return readFileSync(`${file}.minisig`, "utf8");
    },
  };
}

// The shipped world clock under another id: a real plugin the page can load.
function makePackage(folder, id, name) {
  const source = join(folder, id);
  cpSync(join(ROOT, "plugins/world-clock"), source, { recursive: true });
  const manifest = JSON.parse(
    readFileSync(join(source, "manifest.json"), "utf8"),
  );
  Object.assign(manifest, { id, name });
  delete manifest.nameKey;
  writeFileSync(join(source, "manifest.json"), JSON.stringify(manifest));
  const zip = join(folder, `${id}-1.0.0.zip`);
  run([
    "python3",
    "-c",
    "import os,sys,zipfile\nz=zipfile.ZipFile(sys.argv[2],'w')\nfor n in sorted(os.listdir(sys.argv[1])): z.write(os.path.join(sys.argv[1],n),n)\nz.close()",
    source,
    zip,
  ]);
  return zip;
}

const build = testBuild();

describe(
  "catalog window",
  {
    skip:
      build === null
        ? "needs the Debug tree's trovane (make build-debug): only a test build trusts the test key and CA"
        : false,
  },
  () => {
    let peer;
    let app;
    let browser;
    let popover;
    let folder;

    before(async () => {
      folder = mkdtempSync(join(tmpdir(), "trovane-e2e-catalog-"));
      peer = await startPeer();
      const key = makeKey(folder);
      const zip = makePackage(folder, ID, {
        es: "Reloj de bolsillo",
        en: "Pocket clock",
      });
      const packageBytes = readFileSync(zip);
      const sha256 = run(["sha256sum", zip]).split(" ")[0];
      await peer.put(PACKAGE, packageBytes);
      const recommendedZip = makePackage(folder, RECOMMENDED, {
        es: "Reloj de escritorio",
        en: "Desk clock",
      });
      await peer.put(RECOMMENDED_PACKAGE, readFileSync(recommendedZip));
      await peer.put(
        "shot.png",
        readFileSync(join(ROOT, "src/windows/tray-release.png")),
      );
      const document = {
        version: 2,
        items: [
          {
            kind: "widget",
            id: ID,
            name: "Pocket clock",
            nameLocalized: { es: "Reloj de bolsillo", en: "Pocket clock" },
            description: {
              es: "La hora de otras ciudades, de bolsillo.",
              en: "Other cities' time, pocket-sized.",
            },
            tags: ["time", "clock"],
            icon: "globe",
            category: "productivity",
            platforms: ["desktop"],
            version: "1.0.0",
            minHostApi: "0.24.0",
            url: peer.secure(`/doc/${PACKAGE}`),
            sha256,
            sig: key.sign(zip),
            pricing: { model: "free" },
            media: {
              screenshot: peer.secure("/doc/shot.png"),
              alt: "Pocket clock",
            },
          },
          {
            kind: "widget",
            id: RECOMMENDED,
            name: "Desk clock",
            description: {
              es: "La hora de los servidores. Y algo más.",
              en: "The servers' time. And a bit more.",
            },
            tags: ["dev", "time"],
            icon: "globe",
            category: "productivity",
            platforms: ["desktop"],
            version: "1.0.0",
            minHostApi: "0.24.0",
            url: peer.secure(`/doc/${RECOMMENDED_PACKAGE}`),
            sha256: run(["sha256sum", recommendedZip]).split(" ")[0],
            sig: key.sign(recommendedZip),
            pricing: { model: "free" },
          },
          {
            kind: "app",
            id: "keepassxc",
            name: "KeePassXC",
            bundleId: "org.keepassxc.KeePassXC",
            description: {
              es: "Gestor de contraseñas.",
              en: "Password manager.",
            },
            platforms: [
              { os: "linux", installerUrl: "https://keepassxc.org/download/" },
            ],
          },
        ],
      };
      const documentFile = join(folder, "catalog.json");
      writeFileSync(documentFile, `${JSON.stringify(document, null, 2)}\n`);
      await peer.put("catalog.json", readFileSync(documentFile));
      await peer.put("catalog.json.minisig", key.sign(documentFile));

      // The desktop has KeePassXC, with an icon of its own.
      const applications = join(folder, "share/applications");
      mkdirSync(applications, { recursive: true });
      writeFileSync(
        join(applications, "org.keepassxc.KeePassXC.desktop"),
        [
          "[Desktop Entry]",
          "Type=Application",
          "Name=KeePassXC",
          "Exec=true",
          `Icon=${join(ROOT, "src/windows/tray-release.png")}`,
          "",
        ].join("\n"),
      );

      [app, browser] = await Promise.all([
        startApp({
          binary: build,
          env: {
            XDG_DATA_DIRS: join(folder, "share"),
            TROVANE_CATALOG_URL: peer.secure("/doc/catalog.json"),
            TROVANE_TEST_PUBKEY: key.publicLine,
            TROVANE_TEST_CA: peer.ca,
          },
        }),
        launchBrowser(),
      ]);
      popover = browser.page;
      await popover.setViewportSize({ width: 380, height: 640 });
      await popover.goto(app.mainUrl);
      await popover.waitForSelector('[data-view="popover"]', {
        timeout: WAIT_MS,
      });
    });

    after(async () => {
      await browser?.close();
      await app?.stop();
      peer?.stop();
      if (folder) rmSync(folder, { recursive: true, force: true });
    });

    it("opens in the popover's section with each item's icon and the installed application, and moves into its window", async () => {
      await popover.locator(".catalog-button").click();
      const section = popover.locator('[data-view="catalog-sheet"]');
      const sectionRow = section.locator(`[data-catalog-item="${ID}"]`);
      await sectionRow.waitFor({ timeout: WAIT_MS });
      // The widget's own icon ("globe"), not one drawing for every row.
      await sectionRow
        .locator(".catalog-row-icon svg.lucide-globe")
        .waitFor({ timeout: WAIT_MS });
      // app_status finds KeePassXC among the desktop's entries, so the view
      // starts on what is not installed yet.
      await section
        .locator('[data-catalog-status="notInstalled"][aria-selected="true"]')
        .waitFor({ timeout: WAIT_MS });
      await section.locator('[data-catalog-status="all"]').click();
      const keepass = section.locator(
        '[data-catalog-app="keepassxc"][data-installed="true"]',
      );
      await keepass.waitFor({ timeout: WAIT_MS });
      assert.equal(
        await keepass.locator("[data-catalog-install]").count(),
        0,
        "an installed application offers no installer",
      );
      assert.match(
        await keepass.locator(".catalog-row-icon img").getAttribute("src"),
        /^data:image\/png;base64,/,
      );
      assert.match(
        await section.locator("[data-catalog-sheet-updated]").textContent(),
        /^Updated: /,
      );
      mkdirSync(RESULTS, { recursive: true });
      for (const scheme of ["light", "dark"]) {
        await popover.emulateMedia({ colorScheme: scheme });
        await popover.waitForFunction(
          (wanted) => document.documentElement.dataset.theme === wanted,
          scheme,
          { timeout: WAIT_MS },
        );
        await popover.screenshot({
          path: join(RESULTS, `catalog-section-${scheme}.png`),
        });
      }
      await popover.emulateMedia({ colorScheme: "light" });

      // In a short popover the view scrolls as a whole: the rows are no box
      // of their own squeezed under the header, and the last one comes into view.
      await popover.setViewportSize({ width: 380, height: 420 });
      const rows = section.locator(".catalog-rows");
      const nested = await rows.evaluate((list) => list.scrollHeight - list.clientHeight);
      assert.ok(nested <= 1, `the rows scroll in a box of their own (${nested} px hidden)`);
      await keepass.evaluate((row) => row.scrollIntoView({ block: "center" }));
      const [lastRow, foot] = [await keepass.boundingBox(), await section.locator(".catalog-foot").boundingBox()];
      assert.ok(lastRow.y + lastRow.height <= foot.y + 1, "the last row shows above the footer");
      await popover.screenshot({ path: join(RESULTS, "catalog-section-short.png") });
      await popover.setViewportSize({ width: 380, height: 640 });

      // Its window button moves the catalog into the catalog window.
      await section.locator("[data-open-window]").click();
      await section.waitFor({ state: "detached", timeout: WAIT_MS });
      const view = await browser.context.newPage();
      await view.setViewportSize({ width: 920, height: 720 });
      await view.goto(await windowUrl(app, "catalog"));
      await view
        .locator('[data-catalog-status="installed"]')
        .click({ timeout: WAIT_MS });
      await view
        .locator('[data-catalog-app="keepassxc"] [data-catalog-installed]')
        .waitFor({ timeout: WAIT_MS });
      await view.close();
    });

    it("shows the signed items in the catalog window and installs one into the popover", async () => {
      await popover.locator(".catalog-button").click();
      await popover
        .locator('[data-view="catalog-sheet"] [data-open-window]')
        .click();
      const view = await browser.context.newPage();
      await view.setViewportSize({ width: 920, height: 720 });
      await view.goto(await windowUrl(app, "catalog"));
      const row = view.locator(`[data-catalog-item="${ID}"]`);
      await row.waitFor({ timeout: WAIT_MS });
      await view.locator('[data-catalog-status="all"]').click();
      await view
        .locator('[data-catalog-app="keepassxc"]')
        .waitFor({ timeout: WAIT_MS });

      // The picture comes through fetch_catalog_media as a data URL.
      await row.locator("[data-catalog-preview]").click();
      const picture = row.locator("[data-catalog-media] img");
      await picture.waitFor({ timeout: WAIT_MS });
      assert.match(
        await picture.getAttribute("src"),
        /^data:image\/png;base64,/,
      );

      // The palette lists the catalog's widget; choosing it focuses its row in the popover's section.
      await popover.bringToFront();
      await popover.keyboard.press("Control+k");
      const palette = popover.locator('[role="dialog"].palette');
      await palette.waitFor({ timeout: WAIT_MS });
      await popover.keyboard.type("pocket");
      // The palette asks for the catalog when it opens; its entry shows once that answered.
      const entry = palette.locator(`[data-item-id="${ID}"]`);
      await entry.waitFor({ timeout: WAIT_MS });
      await entry.click();
      await popover
        .locator(
          `[data-view="catalog-sheet"] [data-catalog-item="${ID}"].catalog-row-focused`,
        )
        .waitFor({ timeout: WAIT_MS });
      await popover.locator('[data-view="catalog-sheet"] [data-close]').click();

      await row.locator("[data-catalog-install]").click();
      await row
        .locator("[data-catalog-installed]")
        .waitFor({ timeout: WAIT_MS * 2 });
      const listed = (await ipc(app, "plugins_list")).body;
      const installed = listed.find((plugin) => plugin.id === ID);
      assert.equal(installed?.origin.channel, "catalog");
      assert.equal(installed?.origin.signature.keyId, "test");

      // The popover hears of the install and shows the widget in its category's tab.
      await popover
        .locator('button[data-space="Productivity"]')
        .first()
        .click();
      await popover
        .locator('button[role=tab][data-tab="productivity"]')
        .click();
      await popover.waitForSelector(`section[data-widget-id="${ID}"]`, {
        timeout: WAIT_MS,
      });

      mkdirSync(RESULTS, { recursive: true });
      for (const scheme of ["light", "dark"]) {
        await view.emulateMedia({ colorScheme: scheme });
        await view.waitForFunction(
          (wanted) => document.documentElement.dataset.theme === wanted,
          scheme,
          { timeout: WAIT_MS },
        );
        await view.screenshot({
          path: join(RESULTS, `catalog-window-${scheme}.png`),
        });
      }
      await view.close();
    });

    it("installs a recommended widget from the onboarding's recommendations", async () => {
      await popover.evaluate(() =>
        window.dispatchEvent(new Event("trovane:reopen-onboarding")),
      );
      const step = (name) =>
        popover.waitForSelector(
          `[data-view="onboarding"][data-trigger="reopen"][data-step="${name}"]`,
          { timeout: WAIT_MS },
        );
      const primary = popover.locator("[data-primary]");
      await step("persona");
      await popover.locator('[data-persona="developer"]').click();
      await primary.click();
      await step("reco");
      const row = popover.locator(`[data-reco="${RECOMMENDED}"]`);
      await row.waitFor({ timeout: WAIT_MS });
      assert.equal(
        await row.locator("span").first().textContent(),
        "The servers' time.",
        "the first sentence of the description",
      );
      const toggle = row.locator('input[type="checkbox"]');
      assert.equal(await toggle.isChecked(), false);
      await toggle.click();
      await popover.waitForSelector(
        `[data-reco="${RECOMMENDED}"] input:checked:not([disabled])`,
        { timeout: WAIT_MS * 2 },
      );
      const listed = (await ipc(app, "plugins_list")).body;
      assert.ok(
        listed.some((plugin) => plugin.id === RECOMMENDED),
        JSON.stringify(listed),
      );
      mkdirSync(RESULTS, { recursive: true });
      await popover.screenshot({
        path: join(RESULTS, "onboarding-reco-installed.png"),
      });

      // Switched off again it stays installed and is disabled in the layout.
      await toggle.click();
      await popover.waitForSelector(
        `[data-reco="${RECOMMENDED}"] input:not(:checked):not([disabled])`,
        { timeout: WAIT_MS },
      );
      await toggle.click();
      await popover.waitForSelector(
        `[data-reco="${RECOMMENDED}"] input:checked`,
        { timeout: WAIT_MS },
      );
      await primary.click();
      await step("wrapup");
      await primary.click();
      await popover.waitForSelector('[data-view="popover"]', {
        timeout: WAIT_MS,
      });
    });
  },
);
