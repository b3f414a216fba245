// The four digests of a 1 GiB file: file_hashes (one pass over the file)
// against md5sum, sha1sum, sha256sum and sha512sum run one after another on
// the same file. Prints both figures and their ratio; the one pass should win.
import { execFileSync } from "node:child_process";
import { closeSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ipc, startApp } from "../tests/e2e/harness.mjs";

const SIZE = 1024 ** 3;
const BLOCK = 1024 * 1024;

const folder = mkdtempSync(join(tmpdir(), "trovane-bench-hashes-"));
const file = join(folder, "one-gib.bin");
const block = Buffer.alloc(BLOCK);
for (let i = 0; i < BLOCK; i += 1) block[i] = (i * 2654435761) >>> 24;
const out = openSync(file, "w");
for (let written = 0; written < SIZE; written += BLOCK) writeSync(out, block);
closeSync(out);

let app;
try {
  app = await startApp();
  // Both read the file once before timing, so both start from the page cache.
  execFileSync("cat", [file], { stdio: ["ignore", "ignore", "ignore"] });
  let started = performance.now();
  const answer = await ipc(app, "file_hashes", { path: file });
  const onePassMs = performance.now() - started;
  if (answer.status !== 200) throw new Error(`file_hashes answered ${answer.status}: ${JSON.stringify(answer.body)}`);

  started = performance.now();
  const tools = {};
  for (const tool of ["md5sum", "sha1sum", "sha256sum", "sha512sum"]) tools[tool] = execFileSync(tool, [file], { encoding: "utf8" }).split(" ")[0];
  const fourRunsMs = performance.now() - started;
  const same =
    tools.md5sum === answer.body.md5 && tools.sha1sum === answer.body.sha1 && tools.sha256sum === answer.body.sha256 && tools.sha512sum === answer.body.sha512;

  console.log(`file_hashes, 1 GiB, four digests in one pass: ${onePassMs.toFixed(0)} ms (back end's own figure ${answer.body.ms} ms)`);
  console.log(`md5sum + sha1sum + sha256sum + sha512sum one after another: ${fourRunsMs.toFixed(0)} ms`);
  console.log(`ratio one pass / four runs: ${(onePassMs / fourRunsMs).toFixed(2)} (goal below 1; digests ${same ? "equal" : "DIFFER"})`);
  if (!same) process.exitCode = 1;
} finally {
  await app?.stop();
  rmSync(folder, { recursive: true, force: true });
}
