import { describe, expect, it } from "vitest";
import { isFreshCacheEntry, putCacheEntry, removeCacheEntry } from "./cache-entries";
import { StoreClient } from "./client";
import { FakeHost, settle } from "./fake-host.test-support";
import { holdUntilFirstFrame } from "../lib/first-frame";

function windowClient(host: FakeHost, label = "main", overrides = {}) {
  const deps = host.deps(label, overrides);
  return { client: new StoreClient(deps), lines: deps.lines };
}

describe("store client: files", () => {
  it("absent_file_reads_defaults_and_only_a_change_creates_it", async () => {
    const host = new FakeHost();
    const { client } = windowClient(host);
    const store = client.createStore("tasks.data", { items: [] as number[] });
    expect(await store.load()).toEqual({ items: [] });
    expect(store.ready()).toBe(true);
    await store.set({ items: [] });
    expect(host.files.has("config/tasks.data.json")).toBe(false);
    await store.set({ items: [1] });
    expect(host.fileData("config/tasks.data.json")).toEqual({ items: [1] });
  });

  it("stored_keys_lie_over_the_defaults_at_the_top_level", async () => {
    const host = new FakeHost();
    host.writeFile("config/w.data.json", { b: 2 });
    const { client } = windowClient(host);
    const store = client.createStore("w.data", { a: 1, b: 1 });
    expect(await store.load()).toEqual({ a: 1, b: 2 });
    await store.set({ a: 3 });
    expect(host.fileData("config/w.data.json")).toEqual({ a: 3, b: 2 });
  });

  it("a_set_issued_before_loading_applies_to_the_loaded_value", async () => {
    const host = new FakeHost();
    host.writeFile("config/w.data.json", { a: 5, b: 7 });
    const { client } = windowClient(host);
    const store = client.createStore("w.data", { a: 1, b: 1 });
    await store.set({ a: 2 });
    expect(host.fileData("config/w.data.json")).toEqual({ a: 2, b: 7 });
  });

  it("a_value_equal_to_the_stored_one_writes_nothing", async () => {
    const host = new FakeHost();
    host.writeFile("config/w.data.json", { a: 1, list: [1, 2] });
    const { client } = windowClient(host);
    const store = client.createStore("w.data", { a: 0, list: [] as number[] });
    await store.load();
    // eslint-disable-next-line @typescript-eslint/no-unused-vars -- the parameter only names the store's value type.
    await store.mutate((current) => ({ list: [1, 2], a: 1 }) as typeof current);
    expect(host.saves).toEqual([]);
  });

  it.each([
    ["global", { scope: "global" as const }, "config/usage.json"],
    ["view", { kind: "view" as const }, "profiles/p-abc123/tasks.view.json"],
    ["cache", { kind: "cache" as const }, "profiles/p-abc123/tasks.cache.json"],
    ["profile", {}, "profiles/p-abc123/tasks.json"],
  ])("a %s store lives at its path under the active profile", async (_kind, options, path) => {
    const host = new FakeHost();
    host.writeFile("config/device.json", { activeProfile: "p-abc123" });
    const name = path.includes("usage") ? "usage" : "tasks";
    const { client } = windowClient(host);
    const store = client.createStore(name, { n: 0 }, options);
    await store.set({ n: 1 });
    expect(host.fileData(path)).toEqual({ n: 1 });
  });

  it("a_store_of_another_profile_ignores_the_default_profile_file_read_while_the_profile_was_unknown", async () => {
    const host = new FakeHost();
    host.writeFile("config/device.json", { activeProfile: "p-abc123" });
    host.writeFile("config/tasks.json", { n: 5 });
    host.writeFile("profiles/p-abc123/tasks.json", { n: 1 });
    const { client } = windowClient(host);
    const store = client.createStore("tasks", { n: 0 });
    expect(await store.load()).toEqual({ n: 1 });
    const other = await host.deps("other").loadStore("config/tasks.json", { autoSave: false, defaults: {} });
    await other.set("data", { n: 6 });
    await settle();
    expect(store.get()).toEqual({ n: 1 });
    await store.set({ n: 2 });
    expect(host.fileData("profiles/p-abc123/tasks.json")).toEqual({ n: 2 });
    expect(host.fileData("config/tasks.json")).toEqual({ n: 5 });
  });

  it("a_corrupt_file_is_set_aside_and_changes_reach_the_next_start", async () => {
    const host = new FakeHost();
    host.files.set("config/tasks.data.json", {});
    host.corrupt.add("config/tasks.data.json");
    const { client, lines } = windowClient(host);
    const told: string[] = [];
    client.onSetAside((path) => (told.push(path), true));
    const store = client.createStore("tasks.data", { items: [] as number[] });
    expect(await store.load()).toEqual({ items: [] });
    expect(host.quarantined).toEqual(["config/tasks.data.json"]);
    expect(told).toEqual(["config/tasks.data.json"]);
    // The back end's line says where the file went; nothing here contradicts it.
    expect(lines).toEqual([]);
    await store.set({ items: [1] });
    expect(host.saves).toEqual(["config/tasks.data.json"]);

    const nextStart = new FakeHost();
    for (const [path, contents] of host.files) nextStart.files.set(path, contents);
    const reopened = windowClient(nextStart).client.createStore("tasks.data", { items: [] as number[] });
    expect(await reopened.load()).toEqual({ items: [1] });
  });

  it("a_damaged_file_reads_the_defaults_before_its_check_answers_and_no_write_replaces_it_before_it_is_set_aside", async () => {
    const host = new FakeHost();
    host.files.set("config/tasks.data.json", {});
    host.corrupt.add("config/tasks.data.json");
    let answer: () => void = () => undefined;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    const check = host.deps("main").quarantine;
    const { client } = windowClient(host, "main", { quarantine: (path: string) => answered.then(() => check(path)) });
    const store = client.createStore("tasks.data", { items: [] as number[] });
    expect(await store.load()).toEqual({ items: [] });
    expect(store.ready()).toBe(true);
    const write = store.set({ items: [1] });
    await settle();
    expect(host.saves).toEqual([]);
    answer();
    await write;
    expect(host.quarantined).toEqual(["config/tasks.data.json"]);
    expect(host.fileData("config/tasks.data.json")).toEqual({ items: [1] });
  });

  it("each_set_aside_file_is_told_once_and_waits_for_a_listener_that_can_tell", async () => {
    const host = new FakeHost();
    for (const name of ["a", "b"]) {
      host.files.set(`config/${name}.json`, {});
      host.corrupt.add(`config/${name}.json`);
    }
    const { client } = windowClient(host);
    await client.createStore("a", {}, { scope: "global" }).load();
    const told: string[] = [];
    let canTell = false;
    client.onSetAside((path) => (canTell && told.push(path), canTell));
    await client.createStore("b", {}, { scope: "global" }).load();
    expect(told).toEqual([]);
    canTell = true;
    client.onSetAside((path) => (told.push(path), true));
    host.corrupt.add("config/a.json");
    await client.reloadAllStores();
    await client.createStore("a", {}, { scope: "global" }).load();
    expect(told.sort()).toEqual(["config/a.json", "config/b.json"]);
  });

  it("a_failed_save_keeps_the_value_in_memory_and_says_so", async () => {
    const host = new FakeHost();
    const { client, lines } = windowClient(host);
    const store = client.createStore("tasks.data", { n: 0 });
    const seen: number[] = [];
    store.subscribe((value) => seen.push(value.n));
    host.failSaves = true;
    await store.set({ n: 4 });
    expect(store.get()).toEqual({ n: 4 });
    expect(seen.at(-1)).toBe(4);
    expect(lines).toContain("no pude guardar config/tasks.data.json (la UI sigue con el valor en memoria): disk full");
  });

  it("a_save_that_must_land_rejects_when_it_fails_and_keeps_the_old_value", async () => {
    const host = new FakeHost();
    host.writeFile("config/device.json", { activeProfile: "default" });
    const { client } = windowClient(host);
    const device = client.createStore<{ activeProfile?: string }>("device", {}, { scope: "global" });
    await device.load();
    host.failSaves = true;
    await expect(device.setSaved({ activeProfile: "p-abc123" })).rejects.toBe("disk full");
    expect(device.get()).toEqual({ activeProfile: "default" });
    host.failSaves = false;
    await expect(device.setSaved({ activeProfile: "p-abc123" })).resolves.toBeUndefined();
    expect(host.fileData("config/device.json")).toEqual({ activeProfile: "p-abc123" });
  });
});

describe("store client: windows", () => {
  it("a_write_of_one_window_reaches_the_other_and_clears_its_undo", async () => {
    const host = new FakeHost();
    const main = windowClient(host, "main").client;
    const other = windowClient(host, "widget-a").client;
    const mine = main.createStore("tasks.data", { n: 0 });
    const theirs = other.createStore("tasks.data", { n: 0 });
    await Promise.all([mine.load(), theirs.load()]);

    await theirs.set({ n: 1 });
    expect(other.undoRegistry.status("tasks").undo).not.toBeNull();
    await mine.set({ n: 2 });
    expect(theirs.get()).toEqual({ n: 2 });
    expect(other.undoRegistry.status("tasks").undo).toBeNull();
    // Its own echo left the writer's history alone.
    expect(main.undoRegistry.status("tasks").undo).not.toBeNull();
  });

  it("an_older_echo_does_not_undo_a_newer_local_value", async () => {
    const host = new FakeHost();
    const { client } = windowClient(host);
    const store = client.createStore("tasks.data", { n: 0 });
    await store.load();
    host.immediate = false;
    await store.set({ n: 1 });
    await store.set({ n: 2 });
    await store.set({ n: 3 });
    expect(host.queued()).toBe(3);
    // The echo of B (n: 2) arrives first: A's and B's entries go, C stays.
    host.flush((index) => index === 1);
    expect(store.get()).toEqual({ n: 3 });
    // A's echo is no longer recognised: it is now an outside change.
    host.flush((index) => index === 0);
    expect(store.get()).toEqual({ n: 1 });
  });
});

describe("store client: private session and import", () => {
  it("a_private_window_keeps_widget_stores_in_memory_but_frame_stores_real", async () => {
    const host = new FakeHost();
    const { client } = windowClient(host, "private-x", { isPrivateSession: () => true });
    const device = client.createStore("device", {} as { theme?: string }, { scope: "global" });
    const tasks = client.createStore("tasks.data", { n: 0 });
    await device.set({ theme: "dark" });
    await tasks.set({ n: 5 });
    expect(tasks.get()).toEqual({ n: 5 });
    expect(host.fileData("config/device.json")).toEqual({ theme: "dark" });
    expect(host.files.has("config/tasks.data.json")).toBe(false);
    await expect(client.importStoreData("tasks.data", { n: 1 })).rejects.toBe("En una sesión privada no se escribe nada.");
  });

  it.each(["app.config", "device", "layout", "floats", "telemetry-outbox"])("import over %s is refused", async (name) => {
    const { client } = windowClient(new FakeHost());
    await expect(client.importStoreData(name, {})).rejects.toBe(`No se puede importar sobre ${name}.`);
  });

  it("import_reaches_open_handles_and_local_write_listeners", async () => {
    const host = new FakeHost();
    const { client } = windowClient(host);
    const store = client.createStore("notes.data", { text: "" });
    await store.load();
    const written: string[] = [];
    client.onLocalWrite((name) => written.push(name));
    await client.importStoreData("notes.data", { text: "hola" });
    expect(store.get()).toEqual({ text: "hola" });
    expect(written).toEqual(["notes.data"]);
  });
});

describe("store client: profiles", () => {
  // The last column: whether the profile list was opened, which only a
  // pointer to another profile than the default needs.
  it.each([
    ["absent pointer", {}, ["default", "p-abc123"], "default", undefined, false],
    ["the default profile", { activeProfile: "default" }, ["default", "p-abc123"], "default", "default", false],
    ["malformed pointer is repaired", { activeProfile: "P-ABC123" }, null, "default", "default", false],
    ["unknown profile falls back for the session", { activeProfile: "p-abc123" }, ["default"], "default", "p-abc123", true],
    ["known profile", { activeProfile: " p-abc123 " }, ["default", "p-abc123"], "p-abc123", " p-abc123 ", true],
    ["a list without default admits any well-formed id", { activeProfile: "p-zzz999" }, ["p-other1"], "p-zzz999", "p-zzz999", true],
    ["no list admits any well-formed id", { activeProfile: "p-zzz999" }, null, "p-zzz999", "p-zzz999", true],
  ])("%s", async (_case, device, known, expected, pointerAfter, listOpened) => {
    const host = new FakeHost();
    host.writeFile("config/device.json", device);
    if (known !== null) host.writeFile("config/profiles.json", { profiles: known.map((id) => ({ id })) });
    const opened: string[] = [];
    const load = host.deps("main").loadStore;
    const { client } = windowClient(host, "main", { loadStore: (path: string, options: never) => (opened.push(path), load(path, options)) });
    const told: string[] = [];
    client.onProfileChange((id) => told.push(id));
    expect(await client.activeProfileId()).toBe(expected);
    expect(told).toEqual([expected]);
    expect((host.fileData("config/device.json") as { activeProfile?: string }).activeProfile).toBe(pointerAfter);
    expect(opened.includes("config/profiles.json")).toBe(listOpened);
  });

  it("every_profile_listener_hears_each_switch_and_an_unsubscribe_removes_only_its_own", async () => {
    const host = new FakeHost();
    const { client } = windowClient(host);
    const heard: string[] = [];
    const announcer = (id: string) => heard.push(`announcer ${id}`);
    client.onProfileChange(announcer);
    expect(await client.activeProfileId()).toBe("default");
    // A module that comes later hears the known id at once and leaves the announcer in place.
    const unsubscribeCache = client.onProfileChange((id) => heard.push(`cache ${id}`));
    const unsubscribeTwin = client.onProfileChange(announcer);
    client.onProfileChange(() => {
      throw new Error("a failing listener");
    });
    client.setActiveProfile("p-abc123");
    unsubscribeCache();
    unsubscribeTwin();
    unsubscribeTwin();
    client.setActiveProfile("default");
    expect(heard).toEqual([
      "announcer default",
      "cache default",
      "announcer default",
      "announcer p-abc123",
      "cache p-abc123",
      "announcer p-abc123",
      "announcer default",
    ]);
  });

  it("a_profile_switch_reopens_profile_stores_under_the_new_folder_after_pending_writes", async () => {
    const host = new FakeHost();
    host.writeFile("profiles/p-abc123/tasks.data.json", { n: 9 });
    const { client } = windowClient(host);
    const tasks = client.createStore("tasks.data", { n: 0 });
    const usage = client.createStore("usage", { opens: 0 }, { scope: "global" });
    await Promise.all([tasks.load(), usage.load()]);
    const write = tasks.set({ n: 1 });
    await client.awaitPendingWrites();
    await write;
    expect(host.fileData("config/tasks.data.json")).toEqual({ n: 1 });

    const dropped: string[] = [];
    client.onBeforeProfileReload(() => void dropped.push("caches"));
    client.setActiveProfile("p-abc123");
    await client.reloadProfileStores();
    expect(dropped).toEqual(["caches"]);
    expect(tasks.get()).toEqual({ n: 9 });
    expect(client.profileStoreNames()).toEqual(["tasks.data"]);
    // The device record is the client's own: the profile pointer is read through it.
    expect(client.globalStoreNames()).toEqual(["usage", "device"]);
  });

  it("the_profile_pointer_and_the_device_record_open_device_json_once", async () => {
    const host = new FakeHost();
    host.writeFile("config/device.json", { activeProfile: "p-abc123", theme: "dark" });
    const opened: string[] = [];
    const load = host.deps("main").loadStore;
    const { client } = windowClient(host, "main", { loadStore: (path: string, options: never) => (opened.push(path), load(path, options)) });
    const tasks = client.createStore("tasks.data", { n: 0 });
    const device = client.deviceStore<{ activeProfile?: string; theme?: string }>({});
    await Promise.all([tasks.load(), device.load()]);
    expect(await client.activeProfileId()).toBe("p-abc123");
    expect(device.get()).toEqual({ activeProfile: "p-abc123", theme: "dark" });
    expect(opened.filter((path) => path === "config/device.json")).toEqual(["config/device.json"]);
  });

  it("reload_all_stores_picks_up_a_file_changed_on_disk", async () => {
    const host = new FakeHost();
    const { client } = windowClient(host);
    const store = client.createStore("tasks.data", { n: 0 });
    await store.set({ n: 1 });
    host.files.set("config/tasks.data.json", { data: { n: 7 } });
    await client.reloadAllStores();
    await settle();
    expect(store.get()).toEqual({ n: 7 });
  });
});

describe("store client: the boot's reads", () => {
  // A client whose store opens are counted, with the first frame held until `paint`.
  function seededWindow(host: FakeHost) {
    const opened: string[] = [];
    const deps = host.deps("main");
    const load = deps.loadStore;
    const client = new StoreClient({ ...deps, loadStore: (path, options) => (opened.push(path), load(path, options)) });
    let paint: () => void = () => undefined;
    holdUntilFirstFrame(new Promise<void>((resolve) => (paint = resolve)));
    return { client, opened, paint: () => paint() };
  }
  const seed = (data: unknown) => ({ data, present: true });
  const absent = { data: null, present: false };

  it("seeded_stores_show_at_once_and_open_after_the_first_frame_where_the_file_wins", async () => {
    const host = new FakeHost();
    host.writeFile("config/app.config.json", { language: "es" });
    const { client, opened, paint } = seededWindow(host);
    const config = client.createStore("app.config", { language: "" }, { scope: "global" });
    const layout = client.createStore("layout", { tabs: 0 });
    let answer: (stores: Record<string, { data: unknown; present: boolean }>) => void = () => undefined;
    client.seedFrom(new Promise((resolve) => (answer = resolve)));
    // Asked for before the bundle answers: it waits for the bundle, not for its file.
    const early = config.load();
    await settle();
    expect(opened).toEqual([]);
    answer({ "config/app.config.json": seed({ language: "en" }), "config/layout.json": absent, "config/device.json": absent });
    expect(await early).toEqual({ language: "en" });
    expect(await layout.load()).toEqual({ tabs: 0 });
    expect(config.ready() && layout.ready()).toBe(true);
    expect(opened).toEqual([]);

    paint();
    await settle();
    // The device record too: the profile pointer was read through it.
    expect(opened.sort()).toEqual(["config/app.config.json", "config/device.json", "config/layout.json"]);
    expect(config.get()).toEqual({ language: "es" });
  });

  it("a_write_before_the_first_frame_waits_for_the_file_and_lands", async () => {
    const host = new FakeHost();
    host.writeFile("config/w.json", { a: 1, b: 1 });
    const { client, paint } = seededWindow(host);
    client.seedFrom(Promise.resolve({ "config/w.json": seed({ a: 1, b: 1 }) }));
    const store = client.createStore("w", { a: 0, b: 0 }, { scope: "global" });
    await store.load();
    const write = store.set({ a: 2 });
    await settle();
    expect(host.fileData("config/w.json")).toEqual({ a: 1, b: 1 });
    paint();
    await write;
    expect(host.fileData("config/w.json")).toEqual({ a: 2, b: 1 });
  });

  it.each([
    ["the bundle failed", () => Promise.reject(new Error("no bundle")), "config/w.json"],
    ["the store was left out", () => Promise.resolve({ "config/other.json": seed({}) }), "config/w.json"],
  ])("when %s the store opens and reads its file as before", async (_case, reading, path) => {
    const host = new FakeHost();
    host.writeFile(path, { a: 7 });
    const { client, opened, paint } = seededWindow(host);
    client.seedFrom(reading());
    const store = client.createStore("w", { a: 0 }, { scope: "global" });
    expect(await store.load()).toEqual({ a: 7 });
    expect(opened).toEqual([path]);
    paint();
  });

  it("a_device_pointing_at_another_profile_leaves_the_profile_stores_unseeded", async () => {
    const host = new FakeHost();
    host.writeFile("config/device.json", { activeProfile: "p-abc123" });
    host.writeFile("config/profiles.json", { profiles: [{ id: "default" }, { id: "p-abc123" }] });
    host.writeFile("profiles/p-abc123/layout.json", { tabs: 4 });
    const { client, paint } = seededWindow(host);
    client.seedFrom(Promise.resolve({ "config/device.json": seed({ activeProfile: "p-abc123" }), "config/layout.json": seed({ tabs: 1 }) }));
    const layout = client.createStore("layout", { tabs: 0 });
    expect(await layout.load()).toEqual({ tabs: 4 });
    paint();
  });

  it("a_pointer_to_repair_is_read_and_repaired_before_the_first_frame", async () => {
    const host = new FakeHost();
    host.writeFile("config/device.json", { activeProfile: 42 });
    const { client, paint } = seededWindow(host);
    client.seedFrom(Promise.resolve({ "config/device.json": seed({ activeProfile: 42 }), "config/layout.json": seed({ tabs: 1 }) }));
    expect(await client.activeProfileId()).toBe("default");
    expect(host.fileData("config/device.json")).toEqual({ activeProfile: "default" });
    paint();
  });

  it("a_damaged_file_seeded_as_absent_is_set_aside_after_the_first_frame", async () => {
    const host = new FakeHost();
    host.writeFile("config/w.json", { a: 1 });
    host.corrupt.add("config/w.json");
    const { client, paint } = seededWindow(host);
    client.seedFrom(Promise.resolve({ "config/w.json": absent }));
    const store = client.createStore("w", { a: 0 }, { scope: "global" });
    expect(await store.load()).toEqual({ a: 0 });
    await settle();
    expect(host.quarantined).toEqual([]);
    paint();
    await settle();
    expect(host.quarantined).toEqual(["config/w.json"]);
  });
});

describe("cache entries", () => {
  it.each([
    [null, 0, 100, false],
    [{ v: 1, at: 50 }, 0, 100, true],
    [{ v: 1, at: 50 }, 50, 100, true],
    [{ v: 1, at: 49 }, 50, 100, false],
    [{ v: 1, at: 150 }, 0, 100, false],
  ])("isFreshCacheEntry(%j, ttl %d, now %d) is %s", (entry, ttl, now, fresh) => {
    expect(isFreshCacheEntry(entry, ttl, now)).toBe(fresh);
  });

  it("put_drops_the_oldest_beyond_the_maximum_with_ties_by_key_order", () => {
    const entries = { a: { v: 1, at: 5 }, b: { v: 2, at: 5 }, c: { v: 3, at: 1 } };
    expect(putCacheEntry(entries, "d", 4, 9, 2)).toEqual({ b: { v: 2, at: 5 }, d: { v: 4, at: 9 } });
    expect(Object.keys(putCacheEntry(entries, "d", 4, 9, 0))).toEqual(["a", "b", "c", "d"]);
  });

  it("remove_answers_the_same_object_when_the_key_is_absent", () => {
    const entries = { a: { v: 1, at: 5 } };
    expect(removeCacheEntry(entries, "x")).toBe(entries);
    expect(removeCacheEntry(entries, "a")).toEqual({});
  });
});
