import { describe, expect, it, vi } from "vitest";
import { cleanText, parseDeepLink, redactLink } from "./deeplink-parse";

vi.mock("../host", () => ({ listen: () => Promise.resolve(() => undefined) }));
vi.mock("../commands/deeplinks", () => ({ takePendingDeepLinks: () => Promise.resolve([]) }));

const { handleDeepLink, withAppendedNote, withCountdown } = await import("./deeplinks");
type Deps = Parameters<typeof handleDeepLink>[1];

const CLAIM16 = "abcdefghijklmnop";

describe("deep-link routes", () => {
  it.each([
    ["qv-trovane:show", { kind: "show" }],
    ["qv-trovane://", { kind: "show" }],
    ["qv-trovane-dev://show/", { kind: "show" }],
    ["qv-trovane://timer/start?minutes=1.5&label=T%C3%A9", { kind: "timer-start", ms: 90_000, label: "Té" }],
    ["qv-trovane://timer/start?minutes=1440", { kind: "timer-start", ms: 86_400_000, label: "" }],
    ["qv-trovane://timer/start?minutes=0", null],
    ["qv-trovane://timer/start?minutes=1441", null],
    ["qv-trovane://timer/start?minutes=abc", null],
    ["qv-trovane://timer/cancel", { kind: "timer-cancel" }],
    ["qv-trovane://keepawake/start?hours=24&screens=240", { kind: "keepawake-start", hours: 24, screens: 240 }],
    ["qv-trovane://keepawake/start", { kind: "keepawake-start", hours: null }],
    ["qv-trovane://keepawake/start?screens=0", null],
    ["qv-trovane://keepawake/start?screens=2.5", null],
    ["qv-trovane://keepawake/start?hours=24.5", null],
    ["qv-trovane://keepawake/stop", { kind: "keepawake-stop" }],
    ["qv-trovane://note/append?text=a%09b%0Ac%07%E2%80%AE", { kind: "note-append", text: "a\tb\nc" }],
    ["qv-trovane://note/append?text=%20%07", null],
    [
      "qv-trovane://countdown/add?label=Viaje&date=2027-03-01&time=7:05",
      { kind: "countdown-add", label: "Viaje", date: "2027-03-01", time: "7:05", category: "", estimated: false },
    ],
    [
      "qv-trovane://countdown/add?label=X&date=2027-03-01&every=60&duration=59&estimated=yes&category=Trabajo",
      { kind: "countdown-add", label: "X", date: "2027-03-01", time: "00:00:00", category: "Trabajo", estimated: true, every: 60, duration: 59 },
    ],
    ["qv-trovane://countdown/add?label=X&date=2027-02-30", null],
    ["qv-trovane://countdown/add?label=X&date=2027-03-01&time=24:00", null],
    ["qv-trovane://countdown/add?label=X&date=2027-03-01&duration=5", null],
    ["qv-trovane://countdown/add?label=X&date=2027-03-01&every=60&duration=60", null],
    ["qv-trovane://countdown/add?label=X&date=2027-03-01&every=4", null],
    ["qv-trovane://countdown/add?date=2027-03-01", null],
    ["qv-trovane://launcher/open?app=Firefox", { kind: "launcher-open", app: "Firefox" }],
    ["qv-trovane://launcher/open", null],
    ["qv-trovane://catalog?id=com.acme.widget-1", { kind: "catalog-open", id: "com.acme.widget-1" }],
    ["qv-trovane://catalog?id=a/b", { kind: "catalog-open", id: null }],
    [
      "qv-trovane://metrics/add?name=Pasos&url=https://example.com/m.json",
      { kind: "feed-add", widget: "metrics", name: "Pasos", source: { mode: "url", url: "https://example.com/m.json" } },
    ],
    [
      `qv-trovane://metrics/add?claim=${CLAIM16}&origin=https://example.com/x&url=http://127.0.0.1:9999/h`,
      {
        kind: "feed-add",
        widget: "metrics",
        name: "",
        source: { mode: "claim", origin: "https://example.com", claim: CLAIM16, urlHint: "http://127.0.0.1:9999/h" },
      },
    ],
    [`qv-trovane://metrics/add?claim=${CLAIM16.slice(1)}&origin=https://example.com`, null],
    [`qv-trovane://metrics/add?claim=${CLAIM16}&origin=http://example.com`, null],
    ["qv-trovane://metrics/add?url=http://example.com/m.json", null],
    ["qv-trovane://metrics/add?url=file:///etc/passwd", null],
    [
      "qv-trovane://news/add?url=https://example.com/rss&jobFeed=1",
      { kind: "feed-add", widget: "news", name: "", source: { mode: "url", url: "https://example.com/rss" }, jobFeed: true },
    ],
    [`qv-trovane://news/add?url=https://example.com/rss&claim=x`, null],
    ["qv-trovane://nowhere", null],
    ["https://example.com/show", null],
    ["not a link", null],
  ])("%s", (link, expected) => {
    expect(parseDeepLink(link)).toEqual(expected);
  });

  it("cuts a text at its limit without leaving half a surrogate pair", () => {
    expect(cleanText("ab😀", 3)).toBe("ab");
    expect(cleanText(` ${"x".repeat(300)}`, 200)).toBe("x".repeat(199));
    expect(parseDeepLink(`qv-trovane://launcher/open?app=${"a".repeat(250)}`)).toEqual({ kind: "launcher-open", app: "a".repeat(200) });
  });

  it.each([
    ["qv-trovane://metrics/add?CLAIM=secret&name=x", "qv-trovane://metrics/add?CLAIM=REDACTED&name=x"],
    ["qv-trovane://x?%63laim=secret#f", "qv-trovane://x?%63laim=REDACTED#f"],
    ["%%not a url?claim=s&claimed=k", "%%not a url?claim=REDACTED&claimed=k"],
    ["qv-trovane://show", "qv-trovane://show"],
  ])("redacts the claims of %s", (link, expected) => {
    expect(redactLink(link)).toBe(expected);
  });
});

function fakeDeps(overrides: Partial<Deps> = {}) {
  const events: [string, unknown][] = [];
  const lines: string[] = [];
  const deps: Deps = {
    appendNote: vi.fn(() => Promise.resolve()),
    addCountdown: vi.fn(() => Promise.resolve()),
    randomId: () => "id-1",
    dispatch: (name, detail) => events.push([name, detail]),
    reveal: vi.fn(() => Promise.resolve()),
    log: { info: (m) => lines.push(m), warn: (m) => lines.push(`warn ${m}`) },
    ...overrides,
  };
  return { deps, events, lines };
}

describe("performing deep links", () => {
  it.each([
    [false, 0],
    [true, 1],
  ])("a keep-awake link asks first (the user says %s)", async (yes, starts) => {
    const start = vi.fn(() => Promise.resolve());
    const ask = { launch: vi.fn(() => Promise.resolve(yes)), keepAwake: vi.fn(() => Promise.resolve(yes)) };
    const { deps, events } = fakeDeps({ keepAwake: { start, stop: () => Promise.resolve() }, ask });
    await handleDeepLink("qv-trovane://keepawake/start?hours=2", deps);
    expect(ask.keepAwake).toHaveBeenCalledTimes(1);
    expect(start).toHaveBeenCalledTimes(starts);
    expect(events).toEqual([]);
  });

  it("a launcher link asks with the tile's name and starts nothing on a no", async () => {
    const launched: string[] = [];
    const ask = { launch: vi.fn(() => Promise.resolve(false)), keepAwake: vi.fn(() => Promise.resolve(false)) };
    const launcher = {
      open: async (app: string, confirm: (name: string) => Promise<boolean>) => {
        await confirm(`${app} App`);
        launched.push(app);
      },
    };
    const { deps } = fakeDeps({ launcher, ask });
    await handleDeepLink("qv-trovane://launcher/open?app=files", deps);
    expect(ask.launch).toHaveBeenCalledWith("files App");
    expect(launched).toEqual([]);
    const unasked = fakeDeps({ launcher });
    await handleDeepLink("qv-trovane://launcher/open?app=files", unasked.deps);
    expect(launched).toEqual([]);
  });

  it("a rejected link raises the no-route notice and logs the redacted link", async () => {
    const { deps, events, lines } = fakeDeps();
    await handleDeepLink("qv-trovane://metrics/add?claim=AB12&name=Pasos", deps);
    expect(events).toEqual([["trovane:dead-link", "no-route"]]);
    expect(lines).toEqual(["qv-trovane://metrics/add?claim=REDACTED&name=Pasos → no rutea a ninguna acción (ignorado)"]);
  });

  it("a running timer is left alone with the busy notice", async () => {
    const start = vi.fn(() => Promise.resolve());
    const timer = { busy: () => Promise.resolve(true), start, cancel: () => Promise.resolve() };
    const { deps, events } = fakeDeps({ timer });
    await handleDeepLink("qv-trovane://timer/start?minutes=5", deps);
    expect(start).not.toHaveBeenCalled();
    expect(events).toEqual([["trovane:dead-link", "busy"]]);
  });

  it("an idle timer starts with the link's duration and label", async () => {
    const start = vi.fn(() => Promise.resolve());
    const { deps, events } = fakeDeps({ timer: { busy: () => Promise.resolve(false), start, cancel: () => Promise.resolve() } });
    await handleDeepLink("qv-trovane://timer/start?minutes=1.5&label=Té", deps);
    expect(start).toHaveBeenCalledWith(90_000, "Té");
    expect(events).toEqual([]);
  });

  it("a link for a service this window lacks fails with the failed notice", async () => {
    const { deps, events, lines } = fakeDeps();
    await handleDeepLink("qv-trovane://keepawake/stop", deps);
    expect(events).toEqual([["trovane:dead-link", "failed"]]);
    expect(lines.at(-1)).toMatch(/^warn qv-trovane:\/\/keepawake\/stop → la acción falló: /);
  });

  it("a countdown is stored with its repeat rule and the widget is revealed", async () => {
    const { deps } = fakeDeps();
    await handleDeepLink("qv-trovane://countdown/add?label=X&date=2027-03-01&time=7:05&every=60&duration=30", deps);
    expect(deps.addCountdown).toHaveBeenCalledWith({
      id: "id-1",
      label: "X",
      target: new Date(2027, 2, 1, 7, 5, 0).getTime(),
      repeat: { everyMinutes: 60, durationMinutes: 30 },
    });
    expect(deps.reveal).toHaveBeenCalledWith("countdown");
  });

  it("a hundred stored countdowns refuse the next one", () => {
    const full = { version: 1, items: Array.from({ length: 100 }, (_, i) => ({ id: `${i}`, label: "x", target: 0 })) };
    expect(() => withCountdown(full, { id: "n", label: "y", target: 1 })).toThrow("el Countdown ya tiene 100 eventos: un deep link no agrega más");
  });

  it("the countdown store's refusal becomes the failed notice", async () => {
    const { deps, events } = fakeDeps({ addCountdown: () => Promise.reject(new Error("full")) });
    await handleDeepLink("qv-trovane://countdown/add?label=X&date=2027-03-01", deps);
    expect(events).toEqual([["trovane:dead-link", "failed"]]);
    expect(deps.reveal).not.toHaveBeenCalled();
  });

  it("catalog and feed links become window events", async () => {
    const { deps, events } = fakeDeps();
    await handleDeepLink("qv-trovane://catalog?id=a/b", deps);
    await handleDeepLink("qv-trovane://news/add?url=https://example.com/rss", deps);
    expect(events).toEqual([
      ["trovane:open-catalog", { id: null }],
      ["trovane:feed-add", { kind: "feed-add", widget: "news", name: "", source: { mode: "url", url: "https://example.com/rss" } }],
    ]);
  });

  it.each([
    ["an empty tab takes the text as it is", { tabs: [{ id: "a", text: " \n" }], active: "a" }, "hola"],
    [
      "a tab with text gets a line feed first",
      {
        tabs: [
          { id: "a", text: "uno" },
          { id: "b", text: "dos  \n" },
        ],
        active: "b",
      },
      "dos\nhola",
    ],
  ])("appending a note: %s", (_name, record, expected) => {
    const next = withAppendedNote(record, "hola", "new");
    expect(next.tabs!.find((tab) => tab.id === record.active)!.text).toBe(expected);
  });
});
