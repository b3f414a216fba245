// scripts/provide-node reads the engines ranges of the front end and its lock as
// npm's semver does: for each Node version, the same packages go unmet.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const root = path.resolve(import.meta.dirname, "../..");
const semver = createRequire(path.join(root, "frontend/package.json"))("semver");
const read = (file) => JSON.parse(readFileSync(path.join(root, "frontend", file), "utf8"));
const packages = { ...read("package-lock.json").packages, "": read("package.json") };
const ranges = Object.entries(packages)
  .filter(([, entry]) => typeof entry.engines?.node === "string")
  .map(([name, entry]) => [name || "frontend", entry.engines.node]);
assert.ok(ranges.some(([, range]) => range.includes("||")), "the lock has alternatives to read");

const versions = ["v0.10.0", "v12.22.7", "v16.20.0", "v18.20.4", "v20.0.0", "v20.18.3", "v20.19.0", "v21.7.3", "v22.12.0", "v22.13.0", "v23.5.0", "v24.0.0", "v26.1.0"];
for (const version of versions) {
  const answered = execFileSync(path.join(root, "scripts/provide-node"), ["--unmet", version], { encoding: "utf8" });
  const expected = ranges
    .filter(([, range]) => !semver.satisfies(version, range))
    .map(([name, range]) => `${name} ${range}\n`)
    .join("");
  assert.equal(answered, expected, `unmet at ${version}`);
}
console.log(`node-ranges: ${ranges.length} ranges agree with semver at ${versions.length} versions`);
