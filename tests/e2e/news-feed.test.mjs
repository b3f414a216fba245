// The news widget's background service in the main window: a watched
// instance starts the back end's news watcher, and a fetched text that the
// back end sends as "news-fetched" is parsed and fills the feed cache the
// panel reads, with the notification memory seeded from it.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import {
  WAIT_MS,
  ipc,
  pause,
  readStoreFile,
  withAppAndBrowser,
} from "./harness.mjs";

const RESULTS = fileURLToPath(new URL("../../test-results/", import.meta.url));
const LOCATION = "http://127.0.0.1:9/feed.xml";
const RSS = `<?xml version="1.0"?>
<!DOCTYPE rss [ <!ENTITY boom "boom boom boom"> ]>
<rss version="2.0"><channel><title>Local &boom;</title>
  <item><title>Uno</title><link>https://news.example/1</link><guid>n1</guid><pubDate>Tue, 10 Jun 2025 08:30:00 GMT</pubDate></item>
  <item><title>Dos</title><link>https://news.example/2</link><guid>n2</guid></item>
</channel></rss>`;

async function writeStore(app, name, value) {
  const rid = await ipc(app, "plugin:store|load", {
    path: `config/${name}.json`,
    options: { autoSave: false, defaults: {} },
  });
  await ipc(app, "plugin:store|set", { rid: rid.body, key: "data", value });
  await ipc(app, "plugin:store|save", { rid: rid.body });
}

describe("the news feed source's background service", () => {
  let app;
  let page;

  withAppAndBrowser(async (started) => {
    ({ app, page } = started);
    await writeStore(app, "layout", {
      tabDashboards: { dashboards: [{ type: "news", name: "Noticias" }] },
    });
    await writeStore(app, `news.Noticias`, {
      version: 1,
      kind: "url",
      location: LOCATION,
      watch: true,
      intervalMin: 120,
    });
    await page.goto(app.mainUrl);
  });

  it("fills the feed cache from a fetched text", async () => {
    const payload = {
      instance: "Noticias",
      text: RSS,
      location: LOCATION,
      at: Date.now(),
    };
    const deadline = Date.now() + WAIT_MS;
    let cache = null;
    // The service listens once its chunk has loaded: send until it answered.
    const folder = (
      await ipc(app, "plugin:path|resolve_directory", { directory: "AppData" })
    ).body;
    const readCache = () => {
      try {
        return JSON.parse(
          readFileSync(join(folder, "config", "news-feeds.cache.json"), "utf8"),
        );
      } catch {
        return null;
      }
    };
    while (!cache?.data?.entries?.Noticias) {
      if (Date.now() > deadline)
        assert.fail(`the feed cache stayed ${JSON.stringify(cache)}`);
      await ipc(app, "plugin:event|emit", { event: "news-fetched", payload });
      await pause(250);
      cache = readCache();
    }
    const entry = cache.data.entries.Noticias.v;
    assert.equal(entry.src, `url::${LOCATION}`);
    assert.equal(entry.requestedAt, payload.at);
    assert.equal(entry.feed.title, "Local &boom;");
    assert.deepEqual(
      entry.feed.items.map((item) => [item.id, item.title, item.publishedAt]),
      [
        ["n1", "Uno", "2025-06-10T08:30:00.000Z"],
        ["n2", "Dos", ""],
      ],
    );
    const memory = await readStoreFile(
      app,
      "news.Noticias.cache",
      (value) => value?.data?.seeded === true,
    );
    assert.deepEqual(memory.data.notifiedIds, ["n1", "n2"]);
    mkdirSync(RESULTS, { recursive: true });
    await page.screenshot({ path: `${RESULTS}/news-feed-cache.png` });
  });
});
