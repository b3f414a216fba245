// The release tree as a user gets it: installed into a DESTDIR by
// `cmake --install` (make install), and as the Debian package `make deb`
// builds, unpacked into a throw-away root. Each copy runs from its own
// prefix, finding its shipped plugins there. Runs the release program
// (TROVANE_RELEASE_BIN) and packs the tree it was built in.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import { ipc, startApp } from "./harness.mjs";

const RELEASE_BIN = process.env.TROVANE_RELEASE_BIN ?? "";
const TREE = dirname(RELEASE_BIN);
const ROOT = fileURLToPath(new URL("../..", import.meta.url));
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

// Every entry under a folder: its kind, mode and content (or link target).
function snapshot(folder) {
  const entries = {};
  const walk = (relative) => {
    const path = join(folder, relative);
    const stat = lstatSync(path);
    const mode = (stat.mode & 0o7777).toString(8);
    if (stat.isSymbolicLink()) entries[relative] = `link ${readlinkSync(path)}`;
    else if (stat.isDirectory()) {
      entries[relative] = `folder ${mode}`;
      for (const name of readdirSync(path)) walk(join(relative, name));
    } else
      entries[relative] =
        `file ${mode} ${createHash("sha256").update(readFileSync(path)).digest("hex")}`;
  };
  walk(".");
  return entries;
}

// The ELF checks lintian's hardening tags make: read-only relocations bound
// at start, fortified libc calls, the stack protector.
function hardening(file) {
  const dynamic = run("readelf", ["--dynamic", "--wide", file]);
  const segments = run("readelf", ["--program-headers", "--wide", file]);
  const symbols = run("nm", ["--dynamic", file]);
  return {
    relro: /\bGNU_RELRO\b/.test(segments),
    bindNow: /\(FLAGS\)\s.*\bBIND_NOW\b|\(FLAGS_1\)\s.*\bNOW\b/.test(dynamic),
    stackProtector: /\b__stack_chk_fail\b/.test(symbols),
    fortified: /\b__\w+_chk\b/.test(symbols.replace(/__stack_chk_fail/g, "")),
  };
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

    // Each package once, the version dpkg-shlibdeps found kept.
    const repeated = depends.filter((name, at) => depends.indexOf(name) !== at);
    assert.deepEqual(repeated, [], `Depends names some twice: ${depends}`);
    // What the program runs when it is there.
    const relations = (field) =>
      run("dpkg-deb", ["-f", package_, field]).trim().split(/,\s*/);
    assert.deepEqual(relations("Recommends"), [
      "xdg-utils",
      "libglib2.0-bin",
      "gnome-session-canberra | pulseaudio-utils | pipewire-bin",
      "gnome-keyring",
    ]);
    assert.deepEqual(relations("Suggests"), ["pkexec", "git"]);
    // No maintainer script: a private module needs no ldconfig.
    const control = run("dpkg-deb", ["--info", package_]);
    assert.doesNotMatch(control, /\b(postinst|postrm)\b/, control);

    const root = temp("trovane-root-");
    run("dpkg", ["-x", package_, root]);
    const binary = join(root, "usr/bin/trovane");
    assert.ok(existsSync(join(root, "usr/lib/trovane/trovane-gtk.so")));
    for (const file of ["usr/bin/trovane", "usr/lib/trovane/trovane-gtk.so"])
      assert.deepEqual(
        { file, ...hardening(join(root, file)) },
        {
          file,
          relro: true,
          bindNow: true,
          stackProtector: true,
          // The module makes no call glibc fortifies.
          fortified: file === "usr/bin/trovane",
        },
      );
    for (const size of [48, 64, 128, 256])
      assert.match(
        run("file", [
          join(
            root,
            `usr/share/icons/hicolor/${size}x${size}/apps/com.quorvantel.trovane.png`,
          ),
        ]),
        new RegExp(`PNG image data, ${size} x ${size},`),
      );
    // /usr/bin is on the PATH: the entries start the program by name.
    const menu = readFileSync(
      join(root, "usr/share/applications/trovane.desktop"),
      "utf8",
    );
    assert.match(menu, /^Exec=trovane$/m);
    assert.match(
      run(binary, ["--version"], { env: {} }),
      /^Quorvantel Trovane \d+\.\d+\.\d+\n$/,
    );
    assert.deepEqual(await shippedPlugins(binary), ["world-clock"]);
  });

  it("uninstalls what make install put there, after packing, and nothing else", () => {
    const root = temp("trovane-uninstall-");
    const records = temp("trovane-records-");
    // The package's tree under /usr, and what others put in /usr/local.
    run("dpkg", ["-x", debPackage(), root]);
    mkdirSync(join(root, "usr/local/share/applications"), { recursive: true });
    mkdirSync(join(root, "usr/local/bin"));
    writeFileSync(
      join(root, "usr/local/share/applications/other.desktop"),
      "theirs\n",
    );
    const before = snapshot(root);

    const env = { ...process.env, DESTDIR: root };
    run(
      join(ROOT, "scripts/install-prefix"),
      [
        "install",
        "--tree",
        TREE,
        "--prefix",
        "/usr/local",
        "--records",
        records,
      ],
      {
        env,
      },
    );
    assert.ok(existsSync(join(root, "usr/local/bin/trovane")));
    assert.ok(existsSync(join(root, "usr/local/lib/trovane/trovane-gtk.so")));
    // Packing and a test's install rewrite the tree's install_manifest.txt.
    run("cpack", ["-G", "DEB", "-B", temp("trovane-deb-")], { cwd: TREE });
    run("cmake", ["--install", TREE, "--prefix", "/usr"], {
      env: { ...process.env, DESTDIR: temp("trovane-other-") },
    });

    const uninstall = () =>
      spawnSync(
        "make",
        [
          "--no-print-directory",
          "-C",
          ROOT,
          "uninstall",
          "PREFIX=/usr/local",
          `INSTALL_RECORDS=${records}`,
        ],
        { encoding: "utf8", env },
      );
    const done = uninstall();
    assert.equal(done.status, 0, done.stdout + done.stderr);
    assert.deepEqual(snapshot(root), before);
    assert.deepEqual(readdirSync(records), []);
    // Nothing is recorded for it any more.
    const again = uninstall();
    assert.notEqual(again.status, 0);
    assert.match(again.stderr, /no record of an install into /);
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
