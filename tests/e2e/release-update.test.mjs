// The road from `make dist` to a user's machine: the test build installed
// into a prefix of its own (cmake --install, as make install does) checks the
// scripted HTTPS peer, downloads the release scripts/make-release made of the
// release tree at the next version (signed with a key the test makes),
// verifies and installs it, and relaunches into it. A tampered tarball and an
// older release are refused with the prefix untouched.
//
// Needs the test build (build/debug, which alone may be pointed at a test's
// endpoint, authority and key) and the release tree (TROVANE_RELEASE_BIN),
// where it links trovane_next, the same program at the next version.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import {
  existsSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import {
  WAIT_MS,
  ipc,
  makeSigningKey,
  pause,
  startApp,
  startHttpPeer,
} from "./harness.mjs";

const ROOT = fileURLToPath(new URL("../../", import.meta.url));
const TEST_BIN =
  process.env.TROVANE_TEST_BIN ?? join(ROOT, "build/debug/trovane");
const RELEASE_BIN = process.env.TROVANE_RELEASE_BIN ?? "";
const hasProgram = (name) =>
  spawnSync("sh", ["-c", 'command -v "$1"', "sh", name]).status === 0;
const missing = !existsSync(TEST_BIN)
  ? `needs a test build of the program (${TEST_BIN}); make build-debug makes one`
  : !existsSync(RELEASE_BIN)
    ? "needs the release program (make build) named by TROVANE_RELEASE_BIN"
    : !hasProgram("minisign")
      ? "needs minisign (scripts/bootstrap installs it)"
      : false;

const run = (file, args, options = {}) =>
  execFileSync(file, args, {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
    ...options,
  });

// Every file of the tree with its size and modification time.
function treeState(root) {
  const entries = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      const stat = statSync(path);
      if (stat.isDirectory()) walk(path);
      else entries.push(`${relative(root, path)} ${stat.size} ${stat.mtimeMs}`);
    }
  };
  walk(root);
  return entries;
}

describe("an installed copy updating to a release", { skip: missing }, () => {
  const tree = dirname(RELEASE_BIN);
  let folder;
  let peer;
  let prefix;
  let env;
  let name;
  let nextVersion;
  let tarball;
  let manifest;

  const put = (document, body) =>
    fetch(`http://127.0.0.1:${peer.http}/doc/${document}`, {
      method: "PUT",
      body,
    }).then((answer) =>
      assert.ok(answer.ok, `PUT ${document}: ${answer.status}`),
    );

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "trovane-e2e-release-"));
    peer = await startHttpPeer(folder);
    run("cmake", ["--build", tree, "--target", "trovane_next"]);
    nextVersion = run(join(tree, "trovane_next"), ["--version"])
      .trim()
      .split(" ")
      .pop();
    const { publicLine } = makeSigningKey(folder);
    const base = `https://127.0.0.1:${peer.https}/doc`;
    run(join(ROOT, "scripts/make-release"), [
      "--tree",
      tree,
      "--program",
      join(tree, "trovane_next"),
      "--version",
      nextVersion,
      "--key",
      `${folder}/k.key`,
      "--pubkey",
      publicLine,
      "--url",
      base,
      "--notes",
      "Fixes.",
      "--out",
      `${folder}/dist`,
    ]);
    name = `trovane-${nextVersion}-linux-x86_64.tar.gz`;
    tarball = readFileSync(join(folder, "dist", name));
    manifest = JSON.parse(
      readFileSync(join(folder, "dist", "latest.json"), "utf8"),
    );
    // The installed copy: the test build in a prefix of its own.
    prefix = join(folder, "opt", "trovane");
    run("cmake", ["--install", dirname(TEST_BIN), "--prefix", prefix]);
    env = {
      TROVANE_TEST_UPDATE_ENDPOINT: `${base}/latest.json`,
      TROVANE_TEST_CA: peer.ca,
      TROVANE_TEST_PUBKEY: publicLine,
    };
  });

  after(() => {
    peer?.child.kill();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("refuses a tampered tarball and an older release, leaving the prefix as it was", async () => {
    const tampered = Buffer.from(tarball);
    tampered[tampered.length >> 1] ^= 0x01;
    const cases = [
      { name: "tampered tarball", manifest, tarball: tampered },
      {
        name: "older release",
        manifest: { ...manifest, version: "0.1.0" },
        tarball,
      },
    ];
    const before_ = treeState(prefix);
    for (const each of cases) {
      await put(name, each.tarball);
      await put("latest.json", JSON.stringify(each.manifest));
      const app = await startApp({ binary: join(prefix, "bin/trovane"), env });
      try {
        const answer = await ipc(app, "update_install_native", {
          offeredRid: null,
        });
        assert.deepEqual(
          { case: each.name, ...answer },
          { case: each.name, status: 200, body: false },
        );
      } finally {
        await app.stop();
      }
      assert.deepEqual(treeState(prefix), before_, each.name);
      assert.deepEqual(readdirSync(dirname(prefix)), ["trovane"], each.name);
    }
  });

  it("checks, downloads, verifies, installs and relaunches into the new version", async () => {
    await put(name, tarball);
    await put("latest.json", JSON.stringify(manifest));
    const app = await startApp({ binary: join(prefix, "bin/trovane"), env });
    try {
      const first = app.windows.get("main");
      // The answer never comes: the process is replaced by the new program.
      ipc(app, "update_install_native", { offeredRid: null }).catch(() => {});
      const deadline = Date.now() + WAIT_MS * 8;
      while (app.windows.get("main") === first && Date.now() < deadline)
        await pause(100);
      const relaunched = app.windows.get("main");
      assert.notEqual(
        relaunched,
        first,
        "no new main window after the install",
      );
      assert.equal(
        run(join(prefix, "bin/trovane"), ["--version"]).trim(),
        `Quorvantel Trovane ${nextVersion}`,
      );
      const url = new URL(relaunched);
      const version = await ipc(
        { origin: url.origin, token: url.hash.slice(1) },
        "plugin:app|version",
      );
      assert.deepEqual(version, { status: 200, body: nextVersion });
      assert.deepEqual(readdirSync(dirname(prefix)), ["trovane"]);
    } finally {
      await app.stop();
    }
  });
});
