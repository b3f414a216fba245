// The scanners against the usual tools, on fixtures generated here:
// a disk-usage scan of a 200,000-file tree against `du -s` (and gdu when it is
// installed), and a git scan of 50 repositories against `git status` run on
// each in a shell loop. Prints each figure and its ratio.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ipc, startApp } from "../tests/e2e/harness.mjs";

const FILES = 200_000;
const REPOS = 50;
const RUNS = 3;

// Connections the bridge closed while the bench ran a peer are opened again.
async function call(app, command, args) {
  let answer = null;
  for (let attempt = 1; !answer; attempt++) {
    answer = await ipc(app, command, args).catch((error) => {
      if (attempt === 3)
        throw new Error(`${command}: ${error.message}\n${app.stderr()}`);
      return null;
    });
  }
  const { status, body } = answer;
  if (status !== 200) throw new Error(`${command}: ${JSON.stringify(body)}`);
  return body;
}

function generateTree(root) {
  // 200 folders of 10 subfolders of 100 files, sizes spread over 0 to 12 KiB.
  let made = 0;
  for (let top = 0; made < FILES; top++) {
    for (let sub = 0; sub < 10 && made < FILES; sub++) {
      const folder = join(root, `d${top}`, `s${sub}`);
      mkdirSync(folder, { recursive: true });
      for (let i = 0; i < 100 && made < FILES; i++, made++)
        writeFileSync(
          join(folder, `f${i}`),
          Buffer.alloc((made * 7919) % 12_288, 97),
        );
    }
  }
}

function timed(run) {
  const began = performance.now();
  run();
  return performance.now() - began;
}

function best(times) {
  return Math.min(...times);
}

async function scanOnce(app, root) {
  const began = performance.now();
  const scanId = await call(app, "dir_usage_start", { root, opts: null });
  for (;;) {
    const status = await call(app, "dir_usage_status", { scanId });
    if (status?.done) return { ms: performance.now() - began, status };
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

function dropCaches() {
  try {
    execFileSync("sync");
    writeFileSync("/proc/sys/vm/drop_caches", "3");
    return true;
  } catch {
    return false;
  }
}

function hasProgram(name) {
  return spawnSync("sh", ["-c", `command -v ${name}`]).status === 0;
}

function report(label, ours, theirs, theirName) {
  console.log(
    `${label}: trovane ${ours.toFixed(0)} ms, ${theirName} ${theirs.toFixed(0)} ms, ratio ${(ours / theirs).toFixed(2)} (goal ≤ 1.00 against du)`,
  );
}

const fixture = mkdtempSync(join(tmpdir(), "trovane-bench-scan-"));
const app = await startApp();
try {
  const tree = join(fixture, "tree");
  generateTree(tree);
  const du = () =>
    execFileSync("du", ["-s", tree], { stdio: ["ignore", "pipe", "ignore"] });
  const gdu = hasProgram("gdu")
    ? () =>
        execFileSync(
          "gdu",
          ["--non-interactive", "--no-progress", "--summarize", tree],
          {
            stdio: "ignore",
          },
        )
    : null;

  if (dropCaches()) {
    const duCold = timed(du);
    dropCaches();
    const oursCold = (await scanOnce(app, tree)).ms;
    report("disk usage, cold cache", oursCold, duCold, "du -s");
    if (gdu) {
      dropCaches();
      report("disk usage, cold cache", oursCold, timed(gdu), "gdu");
    }
  } else {
    console.log(
      "disk usage, cold cache: not measured (dropping the page cache needs root); warm cache only",
    );
  }

  du();
  const duWarm = best(Array.from({ length: RUNS }, () => timed(du)));
  const oursRuns = [];
  let last = null;
  for (let i = 0; i < RUNS; i++) {
    last = await scanOnce(app, tree);
    oursRuns.push(last.ms);
  }
  console.log(
    `disk usage: ${last.status.entries} entries, ${last.status.dirs} folders`,
  );
  report("disk usage, warm cache", best(oursRuns), duWarm, "du -s");
  if (gdu)
    report(
      "disk usage, warm cache",
      best(oursRuns),
      best(Array.from({ length: RUNS }, () => timed(gdu))),
      "gdu",
    );
  else console.log("gdu: not installed, not compared");

  const repos = join(fixture, "repos");
  for (let i = 0; i < REPOS; i++) {
    const repo = join(repos, `repo${i}`);
    mkdirSync(repo, { recursive: true });
    const git = (...args) =>
      execFileSync(
        "git",
        [
          "-c",
          "init.defaultBranch=main",
          "-c",
          "user.name=B",
          "-c",
          "user.email=b@example.com",
          ...args,
        ],
        { cwd: repo, stdio: "ignore" },
      );
    git("init", "-q");
    for (let f = 0; f < 20; f++)
      writeFileSync(join(repo, `file${f}.txt`), `content ${f}\n`.repeat(50));
    git("add", ".");
    git("commit", "-q", "-m", "one");
    if (i % 3 === 0) writeFileSync(join(repo, "file0.txt"), "changed\n");
  }
  const loop = () =>
    execFileSync(
      "sh",
      ["-c", 'for d in */; do git -C "$d" status >/dev/null; done'],
      { cwd: repos, stdio: "ignore" },
    );
  loop();
  const loopMs = best(Array.from({ length: RUNS }, () => timed(loop)));
  const gitRuns = [];
  for (let i = 0; i < RUNS; i++) {
    const began = performance.now();
    const results = await call(app, "git_scan", {
      roots: [repos],
      fetch: false,
    });
    gitRuns.push(performance.now() - began);
    if (results[0].repos.length !== REPOS)
      throw new Error(`git scan found ${results[0].repos.length} repositories`);
  }
  console.log(
    `git scan of ${REPOS} repositories: trovane ${best(gitRuns).toFixed(0)} ms (six git commands each, in parallel), ` +
      `shell loop of git status ${loopMs.toFixed(0)} ms, ratio ${(best(gitRuns) / loopMs).toFixed(2)}`,
  );
} finally {
  await app.stop();
  rmSync(fixture, { recursive: true, force: true });
}
