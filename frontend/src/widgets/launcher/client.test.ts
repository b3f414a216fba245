import { beforeEach, describe, expect, it, vi } from "vitest";

const sent: unknown[][] = [];
let refuseNext: string | null = null;
let status: unknown = null;
vi.mock("../../commands/keepawake", () => ({
  keepAwakeOn: (...args: unknown[]) => {
    sent.push(args);
    if (refuseNext) {
      const text = refuseNext;
      refuseNext = null;
      return Promise.reject(new Error(text));
    }
    return Promise.resolve();
  },
  keepAwakeOff: () => Promise.resolve(),
  keepAwakeStatus: () => Promise.resolve(status),
  keepAwakeBoot: () => Promise.resolve({ first: false, session: null }),
}));
vi.mock("../../host", () => ({ listen: () => Promise.resolve(() => Promise.resolve()) }));
vi.mock("../../records", () => ({ deviceStore: () => ({ load: () => Promise.resolve({}) }) }));
vi.mock("../../store", () => ({ createStore: () => ({ load: () => Promise.resolve({}), get: () => ({}) }) }));

const { KeepAwakeClient, EXTEND_ERRORS, holdOptsFrom, mergeStatus, INACTIVE } = await import("./client");
const OPTS = holdOptsFrom({ acOnly: true });
const NOW = 1_700_000_000_000;

describe("the keep-awake client", () => {
  let now = NOW;
  beforeEach(() => {
    sent.length = 0;
    now = NOW;
    status = null;
  });

  it("extends a running window by the remaining time plus the delta, keeping its options", async () => {
    const client = new KeepAwakeClient(() => now);
    status = { remainingMs: 3_600_000, screensIdleMin: 10, suspended: false, whileProcess: null, opts: OPTS, unavailable: false };
    await client.startWith(3600, 10, OPTS, 3_600_000);
    expect(client.current().totalMs).toBe(3_600_000);
    now += 60_000;
    status = { remainingMs: 5_340_000, screensIdleMin: 10, suspended: false, whileProcess: null, opts: OPTS, unavailable: false };
    await client.extend(1800);
    expect(sent.at(-1)).toEqual(["keepawake", 3540 + 1800, 10, OPTS]);
    expect(client.current().totalMs).toBe(5_400_000);
  });

  it.each([
    ["off", null, EXTEND_ERRORS.inactive],
    [
      "until turned off",
      { remainingMs: null, screensIdleMin: null, suspended: false, whileProcess: null, opts: null, unavailable: false },
      EXTEND_ERRORS.indefinite,
    ],
  ])("refuses to extend a hold that is %s", async (_name, answer, message) => {
    const client = new KeepAwakeClient(() => now);
    status = answer;
    await client.refresh();
    await expect(client.extend(60)).rejects.toThrow(message);
  });

  it("puts the previous state back when the back end refuses a start", async () => {
    const client = new KeepAwakeClient(() => now);
    refuseNext = "keep_awake: no hay ningún proceso «x» corriendo";
    await expect(client.startWith(null, null, { ...OPTS, whileProcess: "x" }, null)).rejects.toThrow("no hay ningún proceso");
    expect(client.current()).toEqual(INACTIVE);
  });

  it("keeps what only this window knows while the answer is the same hold", () => {
    const local = { ...INACTIVE, active: true, until: NOW + 60_000, totalMs: 60_000, opts: OPTS };
    const answered = { ...INACTIVE, active: true, until: NOW + 58_000 };
    expect(mergeStatus(local, answered)).toMatchObject({ totalMs: 60_000, opts: OPTS });
    expect(mergeStatus(local, { ...answered, until: NOW + 600_000 }).totalMs).toBeNull();
  });
});
