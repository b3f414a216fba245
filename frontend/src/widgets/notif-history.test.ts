import { describe, expect, it } from "vitest";
import {
  DUPLICATE_WINDOW_MS,
  HISTORY_MAX_RECORDS,
  markAlertRead,
  NotificationHistoryRecorder,
  notifyWith,
  readDelivered,
  readFired,
  recordNotice,
  trimRecords,
  unreadCount,
  type HistoryDeps,
  type Notice,
  type NotificationHistory,
  type NoticeRecord,
} from "./notif-history";

const NOW = 1_700_000_000_000;

const delivered = (changes: Record<string, unknown> = {}) => ({
  source: "timer",
  title: "Temporizador",
  body: "Se cumplió el tiempo",
  via: "os",
  reason: null,
  rung: null,
  missed: false,
  due_ms: null,
  eid: null,
  at_ms: NOW - 10,
  ...changes,
});

const base = { source: "timer", title: "Temporizador", body: "Se cumplió el tiempo", at_ms: NOW - 10 };

describe("notif-delivered as the history keeps it", () => {
  it.each<[string, Record<string, unknown>, Notice | null]>([
    ["a shown notice", {}, { ...base, via: "os" }],
    ["the source trimmed", { source: "  sitemon " }, { ...base, source: "sitemon", via: "os" }],
    ["a blank source is dropped", { source: "  " }, null],
    ["an unknown via is dropped", { via: "toast" }, null],
    ["a reason only with suppressed", { reason: "muted" }, { ...base, via: "os" }],
    ["a known reason kept", { via: "suppressed", reason: "failed" }, { ...base, via: "suppressed", reason: "failed" }],
    ["an unknown reason left out", { via: "suppressed", reason: "busy" }, { ...base, via: "suppressed" }],
    ["a rung only with alert", { rung: "soft" }, { ...base, via: "os" }],
    [
      "an alert with all its keys",
      { source: "alarms", via: "alert", rung: "omega", missed: true, due_ms: NOW - 60_000, eid: "a1" },
      { ...base, source: "alarms", via: "alert", rung: "omega", missed: true, due_ms: NOW - 60_000, eid: "a1" },
    ],
    ["an unknown rung left out, an empty eid too", { via: "alert", rung: "loud", eid: "" }, { ...base, via: "alert" }],
    ["a missing at_ms is now", { at_ms: undefined }, { ...base, via: "os", at_ms: NOW }],
    ["a text at_ms is now", { at_ms: "5" }, { ...base, via: "os", at_ms: NOW }],
  ])("%s", (_name, changes, expected) => {
    expect(readDelivered(delivered(changes), NOW)).toEqual(expected);
  });

  it("drops what is not an object", () => {
    expect(readDelivered(null, NOW)).toBeNull();
    expect(readDelivered("x", NOW)).toBeNull();
  });
});

describe("notification-fired as the history keeps it", () => {
  const texts = (id: string) => (id === "pomodoro:phase" ? { title: "Pomodoro", body: "Momento de descansar." } : undefined);
  it.each<[string, unknown, Notice | null]>([
    ["shown", { id: "pomodoro:phase", ok: true }, { source: "pomodoro", title: "Pomodoro", body: "Momento de descansar.", via: "os", at_ms: NOW }],
    [
      "refused",
      { id: "pomodoro:phase", ok: false },
      { source: "pomodoro", title: "Pomodoro", body: "Momento de descansar.", via: "suppressed", reason: "failed", at_ms: NOW },
    ],
    ["the source ends at the first colon", { id: "plug:a:b", ok: true }, { source: "plug", title: "", body: "", via: "os", at_ms: NOW }],
    ["an id without a colon is dropped", { id: "phase", ok: true }, null],
  ])("%s", (_name, payload, expected) => {
    expect(readFired(payload, texts, NOW)).toEqual(expected);
  });
});

describe("history rules", () => {
  const os: Notice = { source: "timer", title: "T", body: "B", via: "os", at_ms: NOW };

  it.each<[string, Notice, boolean]>([
    ["a shown notification", os, true],
    ["a suppressed one", { ...os, via: "suppressed", reason: "muted" }, false],
    ["a soft alert seen", { ...os, via: "alert", rung: "soft" }, false],
    ["a soft alert missed", { ...os, via: "alert", rung: "soft", missed: true }, true],
    ["an insisting alert", { ...os, via: "alert", rung: "insist" }, true],
    ["an alert without a rung", { ...os, via: "alert" }, true],
  ])("%s counts as unread: %s", (_name, notice, unread) => {
    expect(unreadCount(recordNotice([], notice))).toBe(unread ? 1 : 0);
  });

  it("records one identity once within the duplicate window", () => {
    let records = recordNotice([], os);
    const again = recordNotice(records, { ...os, at_ms: NOW + DUPLICATE_WINDOW_MS - 1 });
    expect(again).toBe(records);
    records = recordNotice(records, { ...os, at_ms: NOW + DUPLICATE_WINDOW_MS });
    expect(records).toHaveLength(2);
    records = recordNotice(records, { ...os, body: "otro", at_ms: NOW + 1 });
    expect(records).toHaveLength(3);
  });

  it("identifies alerts by source and id, whatever their texts", () => {
    const alert: Notice = { ...os, source: "alarms", via: "alert", rung: "insist", eid: "a1" };
    const records = recordNotice([], alert);
    expect(recordNotice(records, { ...alert, title: "otro", at_ms: NOW + 100 })).toBe(records);
    expect(recordNotice(records, { ...alert, eid: "a2", at_ms: NOW + 100 })).toHaveLength(2);
  });

  it("a closed alert marks its unread rows read, and nothing else", () => {
    let records: readonly NoticeRecord[] = [];
    records = recordNotice(records, { ...os, source: "alarms", via: "alert", rung: "blocking", eid: "a1" });
    records = recordNotice(records, { ...os, source: "alarms", via: "alert", rung: "blocking", eid: "a2" });
    records = recordNotice(records, { ...os, eid: "a1" });
    const marked = markAlertRead(records, "a1");
    expect(marked.map((record) => record.read)).toEqual([true, false, false]);
    expect(markAlertRead(marked, "a1")).toBe(marked);
  });
});

// A store and event bus in memory, as the recorder sees them.
function recorderWith(initial: NoticeRecord[] = []) {
  let value: NotificationHistory = { version: 2, records: initial };
  const listeners = new Set<(value: NotificationHistory) => void>();
  const handlers = new Map<string, (payload: unknown) => void>();
  const sent: number[] = [];
  const deps: HistoryDeps = {
    store: {
      load: () => Promise.resolve(value),
      get: () => value,
      mutate: (change) => {
        const next = change(value);
        if (next !== value) {
          value = next;
          for (const listener of listeners) listener(value);
        }
        return Promise.resolve();
      },
      subscribe: (listener) => (listeners.add(listener), () => listeners.delete(listener)),
    },
    listen: (event, handler) => (handlers.set(event, handler), Promise.resolve(() => (handlers.delete(event), Promise.resolve()))),
    sendUnread: (count) => (sent.push(count), Promise.resolve()),
    scheduledText: () => ({ title: "Pomodoro", body: "Momento de descansar." }),
    now: () => NOW,
    log: { info: () => {}, warn: () => {}, error: () => {} },
  };
  const recorder = new NotificationHistoryRecorder(deps);
  const emit = async (event: string, payload: unknown) => {
    handlers.get(event)!(payload);
    await Promise.resolve();
    await Promise.resolve();
  };
  const setRecords = (records: NoticeRecord[]) => deps.store.mutate((current) => ({ ...current, records }));
  return { recorder, emit, sent, records: () => value.records, setRecords };
}

describe("notification history recorder", () => {
  it("sends the unread count whenever it changes, and only then", async () => {
    const { recorder, emit, sent, setRecords } = recorderWith();
    await recorder.start();
    expect(sent).toEqual([]);
    await emit("notif-delivered", delivered());
    await emit("notif-delivered", delivered());
    await emit("notif-delivered", delivered({ via: "suppressed", reason: "muted", title: "otro" }));
    await emit("notification-fired", { id: "pomodoro:phase", ok: true });
    await emit("notif-delivered", delivered({ source: "alarms", via: "alert", rung: "insist", eid: "a1", title: "Alarma" }));
    expect(sent).toEqual([1, 2, 3]);
    await emit("alert-gone", { id: "a1", reason: "replaced" });
    expect(sent).toEqual([1, 2, 3]);
    await emit("alert-gone", { id: "a1", reason: "ok" });
    expect(sent).toEqual([1, 2, 3, 2]);
    await setRecords([]);
    expect(sent).toEqual([1, 2, 3, 2, 0]);
    recorder.stop();
  });

  it("trims the history to its newest records, unread ones included, and tells the new count", async () => {
    const kept = Array.from({ length: HISTORY_MAX_RECORDS + 2 }, (_, index) => recordNotice([], { ...base, via: "os", title: `T${index}` })[0]!);
    const { recorder, sent, records } = recorderWith([...kept]);
    await recorder.start();
    await recorder.trim();
    expect(
      records()
        .map((record) => record.title)
        .slice(0, 2),
    ).toEqual(["T2", "T3"]);
    expect(records()).toHaveLength(HISTORY_MAX_RECORDS);
    expect(sent).toEqual([HISTORY_MAX_RECORDS + 2, HISTORY_MAX_RECORDS]);
    const short = records().slice(0, 3);
    expect(trimRecords(short)).toBe(short);
    recorder.stop();
  });

  it("reports the unread rows kept from an earlier run at start", async () => {
    const kept = recordNotice([], { source: "timer", title: "T", body: "B", via: "os", at_ms: NOW - 60_000 });
    const { recorder, sent, records } = recorderWith([...kept]);
    await recorder.start();
    expect(sent).toEqual([1]);
    expect(records()).toHaveLength(1);
  });
});

describe("the front end's own notifications", () => {
  it.each<[string, boolean, boolean | "throws", boolean, Partial<Notice>]>([
    ["shown", true, true, true, { via: "os" }],
    ["a muted source", false, true, true, { via: "suppressed", reason: "muted" }],
    ["without permission", true, false, true, { via: "suppressed", reason: "denied" }],
    ["a failed permission read", true, "throws", true, { via: "suppressed", reason: "denied" }],
    ["refused by the desktop", true, true, false, { via: "suppressed", reason: "failed" }],
  ])("%s", async (_name, allowed, permitted, posts, expected) => {
    const recorded: Notice[] = [];
    const posted: string[] = [];
    const via = await notifyWith(
      {
        allowed: () => allowed,
        permitted: () => (permitted === "throws" ? Promise.reject(new Error("no")) : Promise.resolve(permitted)),
        post: (title) => (posted.push(title), posts ? Promise.resolve() : Promise.reject(new Error("refused"))),
        record: (notice) => (recorded.push(notice), Promise.resolve()),
        now: () => NOW,
      },
      "pomodoro",
      "Pomodoro",
      "Momento de descansar.",
    );
    expect(recorded).toEqual([{ source: "pomodoro", title: "Pomodoro", body: "Momento de descansar.", at_ms: NOW, ...expected }]);
    expect(via).toBe(expected.via);
    expect(posted).toEqual(expected.via === "os" || expected.reason === "failed" ? ["Pomodoro"] : []);
  });
});
