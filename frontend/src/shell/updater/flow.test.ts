import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const calls: string[] = [];
const answers: Record<string, (...args: never[]) => Promise<unknown>> = {};
const listeners: Record<string, (event?: { payload: unknown }) => void> = {};
const errors: string[] = [];
const download = vi.fn(() => Promise.resolve());

vi.mock("../../commands/updater", () => {
  const call =
    (name: string) =>
    (...args: never[]) => {
      calls.push(name);
      return answers[name]?.(...args) ?? Promise.resolve(null);
    };
  return {
    checkForUpdate: () =>
      call("check")().then((answer) =>
        answer === "none"
          ? null
          : {
              rid: 1,
              version: "0.310.0",
              currentVersion: "0.309.0",
              date: null,
              body: null,
              rawJson: {},
              downloadAndInstall: download,
            },
      ),
    setPendingUpdate: call("set_pending_update"),
    updateCheckSchedule: call("update_check_schedule"),
    updateBeginInstall: call("update_begin_install"),
    updateEndInstall: call("update_end_install"),
    updateInstallNative: call("update_install_native"),
    updaterEndpointIsLocal: call("updater_endpoint_is_local"),
  };
});
vi.mock("../../commands/shell", () => ({ isDevBuild: () => Promise.resolve(false) }));
vi.mock("../../host", () => ({
  currentLabel: () => "main",
  listen: (name: string, handler: (event?: { payload: unknown }) => void) => {
    listeners[name] = handler;
    return Promise.resolve(() => undefined);
  },
}));
vi.mock("../../log", () => ({
  moduleLogger: () => ({ info: () => undefined, warn: () => undefined, error: (text: string) => errors.push(text) }),
  errorText: (error: unknown) => (error instanceof Error ? error.message : String(error)),
}));
vi.mock("../../records", () => ({
  deviceStore: () => ({ load: () => Promise.resolve(), get: () => ({}), mutate: () => Promise.resolve() }),
}));

const { checkIfStale, installOfferedUpdate, isStaged, resetUpdateFlow, runUpdateCheck, heldOffer, startUpdateListeners, subscribeUpdateStatus, updateStatus } =
  await import("./flow");

function reset(): void {
  resetUpdateFlow();
  calls.length = 0;
  errors.length = 0;
  download.mockClear();
  for (const key of Object.keys(answers)) delete answers[key];
  for (const key of Object.keys(listeners)) delete listeners[key];
}

// The back end keeps the schedule as the program's does: each check's end
// arms its next wake, and its back-off outlives the page.
const backEnd = { failures: 0, until: 0, wake: null as ReturnType<typeof setTimeout> | null };

function resetBackEnd(): void {
  if (backEnd.wake !== null) clearTimeout(backEnd.wake);
  Object.assign(backEnd, { failures: 0, until: 0, wake: null });
}

function checkEnded(failed: boolean): void {
  backEnd.failures = failed ? backEnd.failures + 1 : 0;
  const delay = failed ? ([30_000, 120_000, 600_000][backEnd.failures - 1] ?? 21_600_000) : 21_600_000;
  backEnd.until = failed ? Date.now() + delay : 0;
  if (backEnd.wake !== null) clearTimeout(backEnd.wake);
  backEnd.wake = setTimeout(() => listeners["update-recheck"]?.(), delay);
}

function followBackEnd(): void {
  answers.update_check_schedule = () => Promise.resolve({ failures: backEnd.failures, dueInMs: Math.max(0, backEnd.until - Date.now()) });
}

// Offline: every check fails a few milliseconds after it starts.
function offline(checkTimes: number[]): void {
  answers.check = () => {
    checkTimes.push(Date.now());
    return new Promise((_resolve, reject) =>
      setTimeout(() => {
        checkEnded(true);
        reject(new Error("Could not resolve host: releases.test"));
      }, 5),
    );
  };
}

// The web process reloads the page: the module starts again, the back end does not.
function reloadPage(): void {
  resetUpdateFlow();
  startUpdateListeners();
  void runUpdateCheck(false);
}

describe("the page's schedule, owned by the back end", () => {
  beforeEach(() => {
    reset();
    resetBackEnd();
    vi.useFakeTimers({ now: 1_000_000_000 });
    followBackEnd();
  });
  afterEach(() => {
    resetBackEnd();
    vi.useRealTimers();
  });

  it.each([
    // the popover shown every minute or never; the page reloaded at these seconds
    ["never shown", false, []],
    ["shown every minute", true, []],
    ["shown every minute, reloaded twice", true, [45, 200]],
  ])("offline for an hour, %s: checks only when the back-off runs out", async (_name, shows, reloads) => {
    const start = Date.now();
    const times: number[] = [];
    offline(times);
    reloadPage();
    for (let second = 1; second <= 3_600; second += 1) {
      await vi.advanceTimersByTimeAsync(1_000);
      if (reloads.includes(second)) reloadPage();
      if (shows && second % 60 === 0) checkIfStale();
    }
    expect(times.map((at) => Math.round((at - start) / 1000))).toEqual([0, 30, 150, 750]);
    // A new step each time: 30 s, 120 s, 600 s, then six hours.
    expect(errors).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(1);
    expect(updateStatus().status).toBe("error");
  });

  it("checks at once when the user asks, inside the back-off too", async () => {
    const times: number[] = [];
    offline(times);
    reloadPage();
    await vi.advanceTimersByTimeAsync(10_000);
    reloadPage();
    await vi.advanceTimersByTimeAsync(10);
    expect(times).toHaveLength(1);
    const asked = runUpdateCheck(true);
    await vi.advanceTimersByTimeAsync(10);
    await asked;
    expect(times).toHaveLength(2);
  });

  it.each([
    // what the last check found, the time since, whether the show checks
    ["an error", 0, false],
    ["an error", 59_000, false],
    ["an error", 60_000, true],
    ["no update", 0, false],
    ["no update", 21_599_000, false],
    ["no update", 21_600_000, true],
  ])("a popover show after %s, %d ms later", async (found, later, checks) => {
    answers.check = () => {
      checkEnded(found === "an error");
      return found === "an error" ? Promise.reject(new Error("offline")) : Promise.resolve("none");
    };
    await runUpdateCheck(false);
    vi.setSystemTime(Date.now() + later);
    checkIfStale();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((name) => name === "check")).toHaveLength(checks ? 2 : 1);
  });
});

describe("the page's install", () => {
  beforeEach(reset);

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

describe("a download the back end staged", () => {
  beforeEach(reset);

  it.each([
    // staged version, whether the offer is only a restart away
    ["0.310.0", true],
    ["0.309.5", false],
    ["", false],
  ])("staged %j: restart only %s", async (version, restart) => {
    startUpdateListeners();
    await runUpdateCheck(true);
    expect(updateStatus().status).toBe("available");
    const heard = vi.fn();
    subscribeUpdateStatus(heard);
    listeners["update-staged"]?.({ payload: version });
    expect(isStaged(updateStatus())).toBe(restart);
    expect(heard).toHaveBeenCalledTimes(version === "" ? 0 : 1);
  });
});
