// The scanners against the usual tools, on fixtures generated here:
// a disk-usage scan of a 200,000-file tree against `du -s` (and gdu when it is
// installed), and a git scan of 50 repositories, without and with their
// fetches, against plain git doing the status (and the same fetches) as many
// at once. Prints each figure and its ratio.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { join } from "node:path";
import { ipc, startApp } from "../tests/e2e/harness.mjs";

const FILES = 200_000;
const REPOS = 50;
const RUNS = 3;
const MEMORY_SCANS = 10;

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

// VmRSS (resident now) or VmHWM (the resident peak so far), in MiB.
function residentMib(pid, field = "VmRSS") {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB$`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return match ? Number(match[1]) / 1024 : NaN;
}

// The resident peak of the app once its first scan ended: one scan's peak.
let firstScanPeak = null;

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
    if (status?.done) {
      firstScanPeak ??= residentMib(app.pid, "VmHWM");
      return { ms: performance.now() - began, status };
    }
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
  // Only the last scan is held and a replaced scan's tree goes back to the
  // system: after ten more scans the app is about as big as one scan made it.
  for (let i = 0; i < MEMORY_SCANS; i++) await scanOnce(app, tree);
  const after = residentMib(app.pid);
  console.log(
    `disk usage memory: resident ${after.toFixed(1)} MiB after ${MEMORY_SCANS} more scans, peer: one scan's peak ${firstScanPeak.toFixed(1)} MiB, ratio ${(after / firstScanPeak).toFixed(2)} (goal ≤ 1.20)`,
  );
  if (gdu)
    report(
      "disk usage, warm cache",
      best(oursRuns),
      best(Array.from({ length: RUNS }, () => timed(gdu))),
      "gdu",
    );
  else console.log("gdu: not installed, not compared");

  // Repositories with an upstream each: a bare clone beside them, one
  // commit ahead, so that every fetch brings something.
  const repos = join(fixture, "repos");
  const origins = join(fixture, "origins");
  mkdirSync(origins, { recursive: true });
  const gitIn = (cwd, ...args) =>
    execFileSync(
      "git",
      ["-c", "init.defaultBranch=main", "-c", "user.name=B", "-c", "user.email=b@example.com", ...args],
      { cwd, stdio: "ignore" },
    );
  for (let i = 0; i < REPOS; i++) {
    const repo = join(repos, `repo${i}`);
    const origin = join(origins, `repo${i}.git`);
    mkdirSync(repo, { recursive: true });
    gitIn(repo, "init", "-q");
    for (let f = 0; f < 20; f++)
      writeFileSync(join(repo, `file${f}.txt`), `content ${f}\n`.repeat(50));
    gitIn(repo, "add", ".");
    gitIn(repo, "commit", "-q", "-m", "one");
    gitIn(fixture, "clone", "-q", "--bare", repo, origin);
    gitIn(repo, "remote", "add", "origin", origin);
    gitIn(repo, "fetch", "-q", "origin");
    gitIn(repo, "branch", "-q", "--set-upstream-to=origin/main");
    if (i % 3 === 0) writeFileSync(join(repo, "file0.txt"), "changed\n");
  }
  // Each fetch brings one new commit: the origins move on before every run.
  let pushed = 0;
  const advanceOrigins = () => {
    pushed += 1;
    for (let i = 0; i < REPOS; i++) {
      const work = join(fixture, `push${i}`);
      if (pushed === 1) gitIn(fixture, "clone", "-q", join(origins, `repo${i}.git`), work);
      writeFileSync(join(work, "pushed.txt"), `${pushed}\n`);
      gitIn(work, "add", ".");
      gitIn(work, "commit", "-q", "-m", `push ${pushed}`);
      gitIn(work, "push", "-q", "origin", "HEAD:main");
    }
  };
  // The same work by plain git, as many at once as the scan runs
  // (eight): status alone, or the fetch and then the status.
  const parallel = Math.min(8, Math.max(2, cpus().length));
  const plainGit = (fetch) =>
    execFileSync(
      "sh",
      [
        "-c",
        `ls -d */ | xargs -P ${parallel} -I{} sh -c '${fetch ? "git -C {} fetch -q origin && " : ""}git -C {} status --porcelain >/dev/null'`,
      ],
      { cwd: repos, stdio: "ignore" },
    );
  const scanGit = async (fetch) => {
    const began = performance.now();
    const results = await call(app, "git_scan", { roots: [repos], fetch });
    const ms = performance.now() - began;
    if (results[0].repos.length !== REPOS)
      throw new Error(`git scan found ${results[0].repos.length} repositories`);
    if (fetch && results[0].repos.some((repo) => repo.fetchError))
      throw new Error(`git scan fetch failed: ${JSON.stringify(results[0].repos.find((repo) => repo.fetchError))}`);
    return ms;
  };
  for (const fetch of [false, true]) {
    const plainRuns = [];
    const scanRuns = [];
    for (let i = 0; i < RUNS; i++) {
      if (fetch) advanceOrigins();
      plainRuns.push(timed(() => plainGit(fetch)));
      if (fetch) advanceOrigins();
      scanRuns.push(await scanGit(fetch));
    }
    const ours = best(scanRuns);
    const theirs = best(plainRuns);
    console.log(
      `git scan of ${REPOS} repositories${fetch ? " with fetch" : ""}: trovane ${ours.toFixed(0)} ms ` +
        `(six git commands each${fetch ? " and the fetch" : ""}, ${parallel} at once), ` +
        `plain git ${fetch ? "fetch + status" : "status"} ${parallel} at once ${theirs.toFixed(0)} ms, ratio ${(ours / theirs).toFixed(2)}`,
    );
  }
} finally {
  await app.stop();
  rmSync(fixture, { recursive: true, force: true });
}
