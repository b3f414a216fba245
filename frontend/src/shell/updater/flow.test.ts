import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: string[] = [];
const answers: Record<string, () => Promise<unknown>> = {};
const download = vi.fn(() => Promise.resolve());

vi.mock("../../commands/updater", () => {
  const call = (name: string) => () => {
    calls.push(name);
    return answers[name]?.() ?? Promise.resolve(null);
  };
  return {
    checkForUpdate: () =>
      call("check")().then(() => ({
        rid: 1,
        version: "0.310.0",
        currentVersion: "0.309.0",
        date: null,
        body: null,
        rawJson: {},
        downloadAndInstall: download,
      })),
    scheduleUpdateRecheck: call("schedule_update_recheck"),
    setPendingUpdate: call("set_pending_update"),
    updateBeginInstall: call("update_begin_install"),
    updateEndInstall: call("update_end_install"),
    updateInstallNative: call("update_install_native"),
    updaterEndpointIsLocal: call("updater_endpoint_is_local"),
  };
});
vi.mock("../../commands/shell", () => ({ isDevBuild: () => Promise.resolve(false) }));
vi.mock("../../host", () => ({ currentLabel: () => "main", listen: () => Promise.resolve(() => undefined) }));
vi.mock("../../log", () => ({ moduleLogger: () => ({ info: () => undefined, warn: () => undefined, error: () => undefined }), errorText: String }));
vi.mock("../../records", () => ({
  deviceStore: () => ({ load: () => Promise.resolve(), get: () => ({}), mutate: () => Promise.resolve() }),
}));

const { installOfferedUpdate, resetUpdateFlow, runUpdateCheck, heldOffer } = await import("./flow");

describe("the page's install", () => {
  beforeEach(() => {
    resetUpdateFlow();
    calls.length = 0;
    download.mockClear();
    for (const key of Object.keys(answers)) delete answers[key];
  });

  it("downloads only once the back end handed it the lock", async () => {
    answers.update_begin_install = () => Promise.resolve("download");
    await runUpdateCheck(true);
    await installOfferedUpdate(heldOffer()!);
    expect(download).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["busy", () => Promise.resolve("busy"), "another update is still being installed"],
    ["a failed request", () => Promise.reject(new Error("bridge gone")), "bridge gone"],
  ])("downloads nothing after %s", async (_name, answer, text) => {
    answers.update_begin_install = answer;
    await runUpdateCheck(true);
    await expect(installOfferedUpdate(heldOffer()!)).rejects.toThrow(text);
    expect(download).not.toHaveBeenCalled();
    expect(calls).not.toContain("update_end_install");
  });

  it("gives the lock back when its own download fails", async () => {
    answers.update_begin_install = () => Promise.resolve("download");
    download.mockImplementationOnce(() => Promise.reject(new Error("Download request failed with status: 404 Not Found")));
    await runUpdateCheck(true);
    await expect(installOfferedUpdate(heldOffer()!)).rejects.toThrow("404");
    expect(calls).toContain("update_end_install");
  });
});
