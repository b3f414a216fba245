// The release tree as a user gets it: installed into a DESTDIR by
// `cmake --install` (make install), and as the Debian package `make deb`
// builds, unpacked into a throw-away root. Each copy runs from its own
// prefix, finding its shipped plugins there. Runs the release program
// (TROVANE_RELEASE_BIN) and packs the tree it was built in.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, describe, it } from "node:test";
import { ipc, startApp } from "./harness.mjs";

const RELEASE_BIN = process.env.TROVANE_RELEASE_BIN ?? "";
const TREE = dirname(RELEASE_BIN);
const missing = !existsSync(RELEASE_BIN)
  ? "needs the release program (make build) named by TROVANE_RELEASE_BIN"
  : false;

function run(command, args, options = {}) {
  const done = spawnSync(command, args, { encoding: "utf8", ...options });
  assert.equal(
    done.status,
    0,
    `${command} ${args.join(" ")} failed:\n${done.stdout}\n${done.stderr}`,
  );
  return done.stdout;
}

function hasTool(name) {
  return spawnSync("sh", ["-c", `command -v ${name}`]).status === 0;
}

// Starts the copy headless and answers the ids of its shipped plugins.
async function shippedPlugins(binary) {
  const app = await startApp({ binary });
  try {
    const shipped = await ipc(app, "bundled_plugins_list");
    assert.equal(shipped.status, 200);
    return shipped.body.map((plugin) => plugin.id);
  } finally {
    await app.stop();
  }
}

describe("the installed release tree", { skip: missing }, () => {
  const folders = [];
  const temp = (prefix) => {
    const folder = mkdtempSync(join(tmpdir(), prefix));
    folders.push(folder);
    return folder;
  };
  after(() => {
    for (const folder of folders)
      rmSync(folder, { recursive: true, force: true });
  });

  it("runs from a DESTDIR prefix and lists its shipped plugin", async () => {
    const dest = temp("trovane-install-");
    run("cmake", ["--install", TREE, "--prefix", "/usr/local"], {
      env: { ...process.env, DESTDIR: dest },
    });
    const binary = join(dest, "usr/local/bin/trovane");
    assert.deepEqual(await shippedPlugins(binary), ["world-clock"]);
  });

  // The package, packed once for the cases below.
  let packed = null;
  const debPackage = () => {
    if (packed) return packed;
    const out = temp("trovane-deb-");
    run("cpack", ["-G", "DEB", "-B", out], { cwd: TREE });
    const deb = readdirSync(out).find((name) =>
      /^trovane_.*_amd64\.deb$/.test(name),
    );
    assert.ok(deb, `no .deb in ${readdirSync(out)}`);
    packed = join(out, deb);
    return packed;
  };

  it("packs into a .deb whose program runs from /usr of the unpacked root", async () => {
    const package_ = debPackage();

    // The libraries it links and opens, as Debian 12's packages.
    const depends = run("dpkg-deb", ["-f", package_, "Depends"])
      .split(",")
      .map((each) => each.trim().split(" ")[0]);
    for (const library of [
      "libc6",
      "libstdc++6",
      "libgtk-3-0",
      "libwebkit2gtk-4.1-0",
      "libsecret-1-0",
      "libssl3",
      "libcurl4",
      "libicu72",
    ])
      assert.ok(
        depends.includes(library),
        `${library} is not in Depends: ${depends}`,
      );

    const root = temp("trovane-root-");
    run("dpkg", ["-x", package_, root]);
    const binary = join(root, "usr/bin/trovane");
    assert.ok(existsSync(join(root, "usr/lib/trovane/trovane-gtk.so")));
    assert.match(
      run(binary, ["--version"], { env: {} }),
      /^Quorvantel Trovane \d+\.\d+\.\d+\n$/,
    );
    assert.deepEqual(await shippedPlugins(binary), ["world-clock"]);
  });

  it(
    "leaves lintian no error in the .deb",
    {
      skip:
        !hasTool("lintian") &&
        "lintian missing (scripts/bootstrap installs it)",
    },
    () => {
      const checked = spawnSync(
        "lintian",
        ["--fail-on", "error", "--no-tag-display-limit", debPackage()],
        {
          encoding: "utf8",
        },
      );
      assert.equal(checked.status, 0, checked.stdout + checked.stderr);
    },
  );
});
