import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
const store = { active: "default", privateSession: false, tracked: [] as Promise<unknown>[] };
vi.mock("../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));
vi.mock("../store", () => ({
  activeProfileId: async () => store.active,
  isPrivateSession: () => store.privateSession,
  trackPendingWrite: <T>(write: Promise<T>) => {
    store.tracked.push(write);
    return write;
  },
}));

const config = await import("./config");

beforeEach(() => {
  invoke.mockReset();
  invoke.mockResolvedValue(null);
  store.active = "default";
  store.privateSession = false;
  store.tracked = [];
});

describe("configuration wrappers", () => {
  it.each([
    ["delete_profile_dir", () => config.deleteProfileDir("p-abc123", ["tasks.data"]), { id: "p-abc123", storeNames: ["tasks.data"] }],
    ["rename_config_file", () => config.renameConfigFile("a", "b"), { oldName: "a", newName: "b" }],
    ["save_download", () => config.saveDownload("n", ".TXT", "c"), { name: "n", ext: ".TXT", contents: "c" }],
    ["icloud_backup", () => config.icloudBackup(), { merge: false }],
    ["icloud_restore", () => config.icloudRestore(), { force: false }],
    ["icloud_resolve_conflict", () => config.icloudResolveConflict("tasks", "local"), { name: "tasks", keep: "local" }],
    ["set_effective_profile", () => config.setEffectiveProfile("p-abc123"), { id: "p-abc123" }],
  ])("%s sends its keys", async (name, call, args) => {
    await call();
    expect(invoke).toHaveBeenCalledWith(name, args);
  });

  it("passes the back end's error text on unchanged", async () => {
    invoke.mockRejectedValueOnce("Ya existe un config con ese nombre.");
    await expect(config.renameConfigFile("a", "b")).rejects.toBe("Ya existe un config con ese nombre.");
  });
});

describe("secret wrappers", () => {
  it.each([
    { profile: "default", key: "feeds.token", sent: "feeds.token" },
    { profile: "p-abc123", key: "feeds.token", sent: "p-abc123.feeds.token" },
  ])("in profile $profile the key $key is sent as $sent", async ({ profile, key, sent }) => {
    store.active = profile;
    await config.secretSet(key, "s3cret");
    await config.secretGet(key);
    await config.secretDelete(key);
    expect(invoke.mock.calls).toEqual([
      ["secret_set", { key: sent, value: "s3cret" }],
      ["secret_get", { key: sent }],
      ["secret_delete", { key: sent }],
    ]);
  });

  it("set and delete count as writes in flight; get does not", async () => {
    await config.secretSet("k", "v");
    await config.secretDelete("k");
    await config.secretGet("k");
    expect(store.tracked).toHaveLength(2);
  });

  it.each([
    ["secretSet", () => config.secretSet("k", "v"), "secretSet(k): una sesión privada no puede guardar secretos"],
    ["secretDelete", () => config.secretDelete("k"), "secretDelete(k): una sesión privada no toca el keychain"],
  ])("%s in a private session rejects before any call", async (_name, call, text) => {
    store.privateSession = true;
    await expect(call()).rejects.toBe(text);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("secretGet in a private session answers null and sends nothing", async () => {
    store.privateSession = true;
    await expect(config.secretGet("k")).resolves.toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });
});
