import { describe, expect, it } from "vitest";
import { parseTrashedStoreName, profileStoreFolder, sweepInstanceTrash, trashedStoreName } from "./profile-trash";

const NOW = 1_700_000_000_000;

describe("trashed instance names", () => {
  it("round-trips an instance name with dots and blanks", () => {
    const name = trashedStoreName("news", "a.b c", NOW);
    expect(name).toBe(`news.a.b%20c.trash-${NOW.toString(36)}.cache`);
    expect(parseTrashedStoreName(name)).toEqual({
      widgetType: "news",
      trashName: `a.b c.trash-${NOW.toString(36)}.cache`,
      removedAtMs: NOW,
    });
  });

  it.each(["news.a", "news.trash-abc.cache", "news.a.trash-.cache", "news.%E0.trash-abc.cache", "news.a.trash-ABC.cache"])(
    "%s is no trashed instance",
    (name) => {
      expect(parseTrashedStoreName(name)).toBeNull();
    },
  );

  it.each([
    ["default", "config"],
    ["p-abc123", "profiles/p-abc123"],
  ])("profile %s keeps its stores in %s", (id, folder) => {
    expect(profileStoreFolder(id)).toBe(folder);
  });
});

describe("instance trash sweep", () => {
  it("removes trashed stores older than 32 s and tells their widget", async () => {
    const deleted: string[] = [];
    const told: string[] = [];
    const old = trashedStoreName("news", "old", NOW - 40_000);
    const fresh = trashedStoreName("news", "fresh", NOW - 10_000);
    const orphan = trashedStoreName("metrics", "cpu", NOW - 60_000);
    const listed: string[] = [];
    const count = await sweepInstanceTrash(
      {
        activeProfileId: async () => "p-abc123",
        listFiles: async (folder) => {
          listed.push(folder);
          return [`${old}.json`, `${fresh}.json`, `${orphan}.json`, "news.old.json", `${old}.bak`];
        },
        deleteStore: async (name) => {
          deleted.push(name);
          if (name === orphan) throw "gone already";
        },
        instanceRemovedHandler: (type) => (type === "news" ? (trashName) => void told.push(trashName) : null),
      },
      NOW,
    );
    expect(listed).toEqual(["profiles/p-abc123"]);
    expect(deleted).toEqual([old, orphan]);
    expect(told).toEqual([`old.trash-${(NOW - 40_000).toString(36)}.cache`]);
    expect(count).toBe(2);
  });
});
