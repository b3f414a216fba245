import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
const listen = vi.fn();
vi.mock("../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));
vi.mock("../host/events", () => ({ listen: (...args: unknown[]) => listen(...args) }));

const scanners = await import("./scanners");

describe("scanner wrappers", () => {
  beforeEach(() => {
    invoke.mockReset();
    invoke.mockResolvedValue(null);
  });

  it.each([
    ["dirUsageStart without options", () => scanners.dirUsageStart("~/x"), "dir_usage_start", { root: "~/x", opts: null }],
    [
      "dirUsageStart with options",
      () => scanners.dirUsageStart("/", { maxDepth: 2, excludes: ["node_modules"] }),
      "dir_usage_start",
      { root: "/", opts: { maxDepth: 2, excludes: ["node_modules"] } },
    ],
    ["dirUsageStatus of the held scan", () => scanners.dirUsageStatus(), "dir_usage_status", { scanId: null }],
    ["dirUsageStatus of one scan", () => scanners.dirUsageStatus("scan-1-2"), "dir_usage_status", { scanId: "scan-1-2" }],
    ["dirUsageCancel", () => scanners.dirUsageCancel("scan-1-2"), "dir_usage_cancel", { scanId: "scan-1-2" }],
    ["dirUsageChildren of the root", () => scanners.dirUsageChildren("s"), "dir_usage_children", { scanId: "s", path: null, top: null }],
    ["dirUsageChildren with top 0", () => scanners.dirUsageChildren("s", "/a", 0), "dir_usage_children", { scanId: "s", path: "/a", top: 0 }],
    ["dirUsageRescan", () => scanners.dirUsageRescan("s", "/a"), "dir_usage_rescan", { scanId: "s", path: "/a" }],
    ["dirUsageVolume", () => scanners.dirUsageVolume("/home"), "dir_usage_volume", { path: "/home" }],
    ["gitScan", () => scanners.gitScan(["~/src"], true), "git_scan", { roots: ["~/src"], fetch: true }],
  ])("%s sends its keys, absent ones as null", async (_label, call, command, args) => {
    await call();
    expect(invoke).toHaveBeenCalledWith(command, args);
  });

  it("dirUsageVolumes sends no arguments and passes a refusal's text on", async () => {
    invoke.mockRejectedValueOnce("estado corrupto");
    await expect(scanners.dirUsageVolumes()).rejects.toBe("estado corrupto");
    expect(invoke).toHaveBeenCalledWith("dir_usage_volumes");
  });

  it("onDirUsageProgress hands each payload over and answers the unlisten function", async () => {
    const unlisten = vi.fn();
    listen.mockResolvedValueOnce(unlisten);
    const seen: unknown[] = [];
    await expect(scanners.onDirUsageProgress((progress) => seen.push(progress))).resolves.toBe(unlisten);
    const [event, handler] = listen.mock.calls[0] ?? [];
    expect(event).toBe("dir-usage:progress");
    handler({ event: "dir-usage:progress", payload: { scanId: "a", done: false } });
    expect(seen).toEqual([{ scanId: "a", done: false }]);
  });
});
