// The scanners as an installed widget plugin meets them: through the host's
// `api` object only. A small plugin view (the fixture below) scans a folder,
// shows the progress and the tree, drills down and rescans; a second one
// lists the repositories of a folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import { WAIT_MS, withAppAndBrowser } from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
mkdirSync(RESULTS, { recursive: true });

// The plugin's disk-usage view, run inside the page.
function installDiskUsagePlugin(root) {
  const api = window.__TROVANE__.api;
  const view = document.createElement("section");
  view.id = "scanner-plugin";
  Object.assign(view.style, {
    position: "fixed",
    inset: "0",
    background: "#fff",
    color: "#111",
    font: "14px sans-serif",
    padding: "12px",
    zIndex: "99999",
    overflow: "auto",
  });
  const progress = document.createElement("p");
  progress.dataset.role = "progress";
  const crumb = document.createElement("h2");
  const list = document.createElement("ul");
  const rescan = document.createElement("button");
  rescan.textContent = "Rescan";
  view.append(progress, crumb, list, rescan);
  document.body.append(view);

  // Events can come before the start answers with the scan's id: they wait.
  const state = { scanId: null, path: null, events: [], early: [] };
  window.__diskUsage = state;
  const size = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
  function show(node) {
    state.path = node.path;
    crumb.textContent = `${node.name} — ${size(node.logicalBytes)} in ${node.fileCount} files`;
    crumb.dataset.logical = String(node.logicalBytes);
    list.replaceChildren(
      ...node.children.map((child) => {
        const item = document.createElement("li");
        item.dataset.name = child.name;
        item.textContent = `${child.name} — ${size(child.logicalBytes)}${child.hasChildren ? " ▸" : ""}`;
        if (child.hasChildren)
          item.addEventListener("click", () =>
            api.dirUsageChildren(state.scanId, child.path, 10).then(show),
          );
        return item;
      }),
    );
  }
  rescan.addEventListener("click", () =>
    api.dirUsageRescan(state.scanId, state.path).then(show),
  );
  function take(event) {
    if (event.scanId !== state.scanId) return;
    state.events.push(event);
    progress.textContent = `${event.done ? "done" : "scanning"}: ${event.entries} entries, ${event.dirs} folders, ${size(event.logicalBytes)}`;
    if (event.done) api.dirUsageChildren(state.scanId, null, 10).then(show);
  }
  return api
    .onDirUsageProgress((event) => {
      if (state.scanId === null) state.early.push(event);
      else take(event);
    })
    .then(() => api.dirUsageStart(root, { excludes: ["node_modules"] }))
    .then((scanId) => {
      state.scanId = scanId;
      state.early.splice(0).forEach(take);
      return scanId;
    });
}

// The plugin's repositories view.
function installRepositoriesPlugin(root) {
  const api = window.__TROVANE__.api;
  document.getElementById("scanner-plugin")?.remove();
  const view = document.createElement("section");
  view.id = "repos-plugin";
  Object.assign(view.style, {
    position: "fixed",
    inset: "0",
    background: "#fff",
    color: "#111",
    font: "14px sans-serif",
    padding: "12px",
    zIndex: "99999",
  });
  const table = document.createElement("table");
  view.append(table);
  document.body.append(view);
  return api.gitScan([root], false).then((results) => {
    for (const repo of results[0].repos) {
      const row = table.insertRow();
      row.dataset.name = repo.name;
      const sync = repo.hasUpstream
        ? `↑${repo.ahead} ↓${repo.behind}`
        : "no upstream";
      for (const text of [
        repo.name,
        repo.branch ?? "—",
        `${repo.dirty} changed`,
        sync,
      ])
        row.insertCell().textContent = text;
    }
    return results[0].repos.length;
  });
}

function git(cwd, ...args) {
  execFileSync(
    "git",
    [
      "-c",
      "init.defaultBranch=main",
      "-c",
      "user.name=Test",
      "-c",
      "user.email=t@example.com",
      ...args,
    ],
    { cwd, stdio: "ignore" },
  );
}

describe("scanners through the plugin host", () => {
  let app;
  let page;
  const fixture = mkdtempSync(join(tmpdir(), "trovane-scanners-"));
  after(() => rmSync(fixture, { recursive: true, force: true }));

  function file(relative, bytes) {
    mkdirSync(join(fixture, relative, ".."), { recursive: true });
    writeFileSync(join(fixture, relative), Buffer.alloc(bytes, 120));
  }

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await page.setViewportSize({ width: 640, height: 720 });
    await page.goto(app.mainUrl);
    await page.waitForFunction(
      () => typeof window.__TROVANE__?.api?.dirUsageStart === "function",
      null,
      { timeout: WAIT_MS },
    );
  });

  it("scans a folder, shows progress and the tree, drills down and rescans", async () => {
    file("disk/photos/2024/a.jpg", 300_000);
    file("disk/photos/2025/b.jpg", 200_000);
    file("disk/photos/thumb.jpg", 5_000);
    file("disk/docs/report.pdf", 120_000);
    file("disk/node_modules/huge.bin", 900_000);
    file("disk/notes.txt", 1_000);
    const root = join(fixture, "disk");

    await page.evaluate(installDiskUsagePlugin, root);
    const view = page.locator("#scanner-plugin");
    await view
      .locator('[data-role="progress"]', { hasText: /^done: / })
      .waitFor({ timeout: WAIT_MS });
    const events = await page.evaluate(() => window.__diskUsage.events);
    assert.equal(events.at(-1).done, true);
    assert.ok(events.slice(0, -1).every((event) => !event.done));
    assert.equal(events.at(-1).skipped, 0);

    // The largest folder first; the excluded one is nowhere.
    await view.locator("li").first().waitFor({ timeout: WAIT_MS });
    assert.deepEqual(
      await view
        .locator("li")
        .evaluateAll((items) => items.map((item) => item.dataset.name)),
      ["photos", "docs"],
    );
    await page.screenshot({ path: join(RESULTS, "scanners-disk-usage.png") });

    await view.locator('li[data-name="photos"]').click();
    await view
      .locator("h2", { hasText: /^photos — / })
      .waitFor({ timeout: WAIT_MS });
    assert.deepEqual(
      await view
        .locator("li")
        .evaluateAll((items) => items.map((item) => item.dataset.name)),
      ["2024", "2025"],
    );
    await page.screenshot({ path: join(RESULTS, "scanners-drill-down.png") });

    // A file added since the scan shows after a rescan of its folder.
    const before = Number(
      await view.locator("h2").getAttribute("data-logical"),
    );
    file("disk/photos/2026/c.jpg", 400_000);
    await view.getByRole("button", { name: "Rescan" }).click();
    await view.locator('li[data-name="2026"]').waitFor({ timeout: WAIT_MS });
    assert.equal(
      await view.locator("li").first().getAttribute("data-name"),
      "2026",
    );
    const grown = Number(await view.locator("h2").getAttribute("data-logical"));
    assert.ok(grown >= before + 400_000, `${grown} after ${before}`);
  });

  it("lists the repositories of a folder with their state", async () => {
    const repos = join(fixture, "repos");
    mkdirSync(repos, { recursive: true });
    git(repos, "init", "-q", "beta");
    writeFileSync(join(repos, "beta", "x.txt"), "x");
    git(join(repos, "beta"), "add", ".");
    git(join(repos, "beta"), "commit", "-q", "-m", "one");
    writeFileSync(join(repos, "beta", "y.txt"), "y");
    git(repos, "init", "-q", "Alpha");
    mkdirSync(join(repos, "plain"));

    const count = await page.evaluate(installRepositoriesPlugin, repos);
    assert.equal(count, 2);
    const view = page.locator("#repos-plugin");
    assert.deepEqual(
      await view
        .locator("tr")
        .evaluateAll((rows) => rows.map((row) => row.dataset.name)),
      ["Alpha", "beta"],
    );
    assert.deepEqual(
      await view.locator('tr[data-name="beta"] td').allTextContents(),
      ["beta", "main", "1 changed", "no upstream"],
    );
    await page.screenshot({ path: join(RESULTS, "scanners-repositories.png") });
  });
});
