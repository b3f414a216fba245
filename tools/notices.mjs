#!/usr/bin/env node
// Writes the licence notices of what the program ships: the front end's
// production npm packages (from node_modules) and the Debian libraries the
// binary links (from the package database and /usr/share/doc/<package>/copyright).
// Usage: node tools/notices.mjs <output.json>; run by the front end's build.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..");
const FRONTEND = join(ROOT, "frontend");

// The development packages of the libraries CMakeLists.txt links into the
// binary (find_package and pkg_check_modules); each ships as the runtime
// package it pins, or as itself when it is header-only.
const DEBIAN_BUILD_PACKAGES = [
  "nlohmann-json3-dev",
  "libfmt-dev",
  "libexpected-dev",
  "libboost1.74-dev",
  "libssl-dev",
  "libcurl4-openssl-dev",
  "libbrotli-dev",
  "libzip-dev",
  "libglib2.0-dev",
  "libsecret-1-dev",
  "libgtk-3-dev",
  "libwebkit2gtk-4.1-dev",
  "libx11-dev",
];

// Licences under which the source is offered with the binary.
const SOURCE_OFFER = /\b(L?GPL|MPL)/;

const texts = [];
const textIndex = new Map();

function addText(text) {
  if (!text) return -1;
  const normal = text.replace(/\r\n?/g, "\n").trim();
  if (normal === "") return -1;
  if (!textIndex.has(normal)) {
    textIndex.set(normal, texts.length);
    texts.push(normal);
  }
  return textIndex.get(normal);
}

function repositoryOf(meta) {
  const repo = typeof meta.repository === "string" ? meta.repository : meta.repository?.url;
  if (!repo) return typeof meta.homepage === "string" ? meta.homepage : "";
  return repo
    .replace(/^git\+/, "")
    .replace(/^git:\/\//, "https://")
    .replace(/\.git$/, "")
    .replace(/^github:/, "https://github.com/");
}

function licenceOf(meta) {
  if (typeof meta.license === "string") return meta.license;
  if (meta.license?.type) return meta.license.type;
  if (Array.isArray(meta.licenses)) return meta.licenses.map((l) => l.type ?? l).join(" OR ");
  return "UNKNOWN";
}

function licenceFile(folder) {
  const name = readdirSync(folder).find((file) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(file));
  return name ? readFileSync(join(folder, name), "utf8") : "";
}

// The production dependencies of package.json, with theirs, each once.
function npmPackages() {
  const manifest = JSON.parse(readFileSync(join(FRONTEND, "package.json"), "utf8"));
  const seen = new Map();
  const queue = Object.keys(manifest.dependencies ?? {});
  while (queue.length > 0) {
    const name = queue.shift();
    if (seen.has(name)) continue;
    const folder = join(FRONTEND, "node_modules", name);
    const file = join(folder, "package.json");
    if (!existsSync(file)) throw new Error(`${name}: not in node_modules (run npm ci)`);
    const meta = JSON.parse(readFileSync(file, "utf8"));
    seen.set(name, { e: "npm", n: name, v: meta.version, l: licenceOf(meta), r: repositoryOf(meta), t: addText(licenceFile(folder)) });
    queue.push(...Object.keys(meta.dependencies ?? {}));
  }
  return [...seen.values()];
}

function dpkg(format, name) {
  return execFileSync("dpkg-query", ["-W", `-f=${format}`, name], { encoding: "utf8" }).trim();
}

// The runtime package a development package pins at its own version.
function runtimePackage(dev) {
  const version = dpkg("${Version}", dev);
  const pinned = dpkg("${Depends}", dev)
    .split(",")
    .map((part) => part.trim())
    .map((part) => /^(\S+) \(= (\S+)\)$/.exec(part))
    .filter((match) => match && match[2] === version && !/-(dev|bin)$|^gir1\.2-/.test(match[1]));
  return pinned[0]?.[1] ?? dev;
}

// The first licence of the copyright file's "Files: *" paragraph (DEP-5).
function debianLicence(copyright) {
  const paragraphs = copyright.split(/\n\s*\n/);
  const star = paragraphs.find((p) => /^Files:\s*\*\s*$/m.test(p)) ?? paragraphs.find((p) => /^License:/m.test(p));
  const match = star && /^License:\s*(.+)$/m.exec(star);
  return match ? match[1].trim() : "see copyright";
}

function debianPackages() {
  try {
    execFileSync("dpkg-query", ["--version"], { stdio: "ignore" });
  } catch {
    console.warn("notices: no dpkg-query here; the Debian libraries are left out");
    return [];
  }
  const records = new Map();
  for (const dev of DEBIAN_BUILD_PACKAGES) {
    const name = runtimePackage(dev);
    if (records.has(name)) continue;
    const version = dpkg("${Version}", name);
    const source = dpkg("${source:Package}", name) || name;
    const copyrightFile = join("/usr/share/doc", name, "copyright");
    const copyright = existsSync(copyrightFile) ? readFileSync(copyrightFile, "utf8") : "";
    const licence = copyright ? debianLicence(copyright) : "UNKNOWN";
    const record = { e: "deb", n: name, v: version, l: licence, r: dpkg("${Homepage}", name), t: addText(copyright) };
    if (SOURCE_OFFER.test(licence)) Object.assign(record, { src: true, s: `https://sources.debian.org/src/${source}/${version.replace(/^\d+:/, "")}/` });
    records.set(name, record);
  }
  return [...records.values()];
}

const output = process.argv[2];
if (!output) {
  console.error("usage: node tools/notices.mjs <output.json>");
  process.exit(2);
}
const packages = [...npmPackages(), ...debianPackages()].sort((a, b) => a.n.localeCompare(b.n));
const counts = { total: packages.length };
for (const record of packages) counts[record.e] = (counts[record.e] ?? 0) + 1;
const fingerprint = createHash("sha256").update(JSON.stringify({ packages, texts })).digest("hex").slice(0, 12);
writeFileSync(output, JSON.stringify({ generatedBy: "tools/notices.mjs", fingerprint, counts, texts, packages }));
console.log(`notices: ${packages.length} packages, ${texts.length} texts → ${output}`);
