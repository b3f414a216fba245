// @vitest-environment jsdom
import { act, useSyncExternalStore } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setClock, systemClock, type Clock } from "../../lib/clock";

// The host's events, the LAN commands, the clipboard (plain and concealed) and the panel's store, in memory.
const world = vi.hoisted(() => {
  const handlers = new Map<string, Set<(event: { payload: unknown }) => void>>();
  let stored: Record<string, unknown> = { version: 1, deviceName: "", deviceNameCustomized: false };
  const listeners = new Set<() => void>();
  return {
    handlers,
    calls: [] as unknown[][],
    answers: {} as Record<string, (...args: unknown[]) => Promise<unknown>>,
    clipboard: [] as string[],
    concealed: [] as string[],
    drop: null as ((event: unknown) => void) | null,
    emit(event: string, payload: unknown) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler({ payload });
    },
    reset() {
      handlers.clear();
      this.calls.length = 0;
      this.clipboard.length = 0;
      this.concealed.length = 0;
      this.answers = {};
      stored = { version: 1, deviceName: "", deviceNameCustomized: false };
    },
    store: {
      get: () => stored,
      subscribe(listener: () => void) {
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
      async set(patch: Record<string, unknown>) {
        stored = { ...stored, ...patch };
        for (const listener of [...listeners]) listener();
      },
    },
  };
});

vi.mock("../../host", () => ({
  listen: async (event: string, handler: (event: { payload: unknown }) => void) => {
    if (!world.handlers.has(event)) world.handlers.set(event, new Set());
    world.handlers.get(event)!.add(handler);
    return () => void world.handlers.get(event)!.delete(handler);
  },
  writeText: async (text: string) => void world.clipboard.push(text),
}));
vi.mock("../../commands/clipboard", () => ({
  clipboardWriteConcealed: async (text: string) => void world.concealed.push(text),
}));
vi.mock("../../host/drag-drop", () => ({
  onDragDropEvent: (handler: (event: unknown) => void) => {
    world.drop = handler;
    return () => undefined;
  },
}));
vi.mock("../../commands/lan", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../commands/lan")>();
  const command =
    (name: string, fallback: unknown) =>
    (...args: unknown[]) => {
      world.calls.push([name, ...args]);
      return world.answers[name]?.(...args) ?? Promise.resolve(fallback);
    };
  return {
    LAN_EVENTS: actual.LAN_EVENTS,
    lanStart: command("lan_start", null),
    lanStop: command("lan_stop", null),
    lanDefaultName: command("lan_default_name", "equipo"),
    lanPairingCode: command("lan_pairing_code", "ABC-DEF"),
    lanSetPairingCode: command("lan_set_pairing_code", null),
    lanSend: command("lan_send", null),
    lanSendFile: command("lan_send_file", "9-1"),
    lanSaveImage: command("lan_save_image", "/d/imagen.png"),
    lanTransfers: command("lan_transfers", []),
    lanCancel: command("lan_cancel", null),
    lanAcceptFile: command("lan_accept_file", null),
    lanFirewallStatus: command("lan_firewall_status", { supported: false, allowed: true, exe: "/usr/bin/trovane", firewall: "none" }),
    lanFirewallGrant: command("lan_firewall_grant", true),
  };
});
vi.mock("../../commands/files", () => ({
  fileInfo: async (path: string) => ({ name: path.split("/").pop(), isDir: false, size: 3 }),
  pickFile: async () => null,
}));
vi.mock("../../commands/config", () => ({ openPath: async (path: string) => void world.calls.push(["open_path", path]) }));
vi.mock("../../lib/session", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../lib/session")>()),
  isMainWindow: () => true,
}));
vi.mock("../notif-history", () => ({ notify: async () => "os" }));
vi.mock("./store", () => ({
  sendToStore: {
    use: () => useSyncExternalStore(world.store.subscribe, world.store.get),
    get: world.store.get,
    set: world.store.set,
    ready: () => true,
  },
}));
vi.mock("../../i18n", () => {
  // Keys come back as themselves (with their values); the error texts are marked, since an unchanged key means "no text".
  const t = (key: string, values?: object) => (key.startsWith("sendto.err.") ? `err:${key.slice(11)}` : values ? `${key} ${JSON.stringify(values)}` : key);
  return { useI18n: () => ({ locale: "en", t }) };
});

// A clock the test moves by hand.
const manual = {
  at: 1_000_000,
  timers: [] as { due: number; run: () => void; every: number | null; id: number }[],
  next: 1,
  add(run: () => void, ms: number, every: number | null) {
    const id = manual.next++;
    manual.timers.push({ due: manual.at + ms, run, every, id });
    return id;
  },
  remove(id: unknown) {
    manual.timers = manual.timers.filter((timer) => timer.id !== id);
  },
  advance(ms: number) {
    const end = manual.at + ms;
    for (;;) {
      const due = manual.timers.filter((timer) => timer.due <= end).sort((a, b) => a.due - b.due)[0];
      if (due === undefined) break;
      manual.at = due.due;
      if (due.every === null) manual.remove(due.id);
      else due.due += due.every;
      due.run();
    }
    manual.at = end;
  },
};
const manualClock: Clock = {
  now: () => manual.at,
  setTimeout: (run, ms) => manual.add(run, ms, null),
  clearTimeout: (id) => manual.remove(id),
  setInterval: (run, ms) => manual.add(run, ms, ms),
  clearInterval: (id) => manual.remove(id),
};

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const { default: SendToPanel } = await import("./SendToPanel");

let root: Root | null = null;
let host: HTMLDivElement;

async function settle() {
  for (let round = 0; round < 5; round += 1) await act(async () => await Promise.resolve());
}

async function mount() {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<SendToPanel />));
  await settle();
}

const find = <T extends Element>(selector: string) => host.querySelector<T>(selector);

async function click(selector: string) {
  const element = find<HTMLElement>(selector);
  expect(element, selector).not.toBeNull();
  await act(async () => element!.click());
  await settle();
}

async function type(selector: string, value: string) {
  const element = find<HTMLInputElement | HTMLTextAreaElement>(selector)!;
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), "value")!.set!;
  await act(async () => {
    setter.call(element, value);
    element.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function leave(selector: string) {
  const element = find<HTMLInputElement>(selector)!;
  await act(async () => {
    element.focus();
    element.blur();
  });
  await settle();
}

const callsOf = (name: string) => world.calls.filter((call) => call[0] === name);

beforeEach(() => {
  world.reset();
  manual.timers = [];
  setClock(manualClock);
});
afterEach(() => {
  setClock(systemClock);
  act(() => root?.unmount());
  root = null;
  host.remove();
});

describe("the Send-to panel", () => {
  it("keeps the pairing code in the secrets layer, shows it masked, and starts and restarts the service with it", async () => {
    await mount();
    expect(find('[data-view="enable"]')).not.toBeNull();
    expect(callsOf("lan_start")).toEqual([]);
    await click('[data-action="enable"]');
    expect(callsOf("lan_pairing_code")).toHaveLength(1);
    expect(callsOf("lan_start")).toEqual([["lan_start", "equipo", "ABC-DEF"]]);

    const code = find<HTMLInputElement>('input[data-field="code"]')!;
    expect(code.type).toBe("password");
    expect(code.value).toBe("ABC-DEF");
    await click('[data-action="reveal-code"]');
    expect(code.type).toBe("text");
    await click('[data-action="copy-code"]');
    // The code goes through the concealed write only, which histories skip.
    expect(world.concealed).toEqual(["ABC-DEF"]);
    expect(world.clipboard).toEqual([]);

    await type('input[data-field="code"]', "  XYZ-WVU ");
    await leave('input[data-field="code"]');
    expect(code.value).toBe("XYZ-WVU");
    expect(callsOf("lan_set_pairing_code")).toEqual([["lan_set_pairing_code", "XYZ-WVU"]]);
    expect(callsOf("lan_stop")).toHaveLength(1);
    expect(callsOf("lan_start").at(-1)).toEqual(["lan_start", "equipo", "XYZ-WVU"]);
    expect(world.store.get()).not.toHaveProperty("sharedCode");

    await click('[data-action="generate-code"]');
    const generated = callsOf("lan_set_pairing_code").at(-1)![1] as string;
    expect(generated).toMatch(/^[A-HJ-NP-Z]{3}-[A-HJ-NP-Z]{3}$/);
    expect(callsOf("lan_start").at(-1)).toEqual(["lan_start", "equipo", generated]);
  });

  it("says so when the keyring cannot keep the code, and still uses it for the session", async () => {
    world.answers.lan_set_pairing_code = () => Promise.reject("no Secret Service");
    await mount();
    await click('[data-action="enable"]');
    await type('input[data-field="code"]', "KMN-PRS");
    await leave('input[data-field="code"]');
    expect(host.textContent).toContain("sendto.codeSaveFailed");
    expect(callsOf("lan_start").at(-1)).toEqual(["lan_start", "equipo", "KMN-PRS"]);
  });

  it("shows an offer's address and name as received, never as a verified identity, and answers it", async () => {
    await mount();
    await click('[data-action="enable"]');
    await act(async () => world.emit("lan-incoming", { kind: "file", id: "7-1", from: "Oficina de Ana", host: "10.0.0.9", filename: "plan.pdf", size: 1536 }));
    const card = find('[data-incoming="file"]')!;
    expect(card.textContent).toContain('sendto.incomingFile {"name":"Oficina de Ana"}');
    expect(card.querySelector(".st-unverified")!.textContent).toBe('sendto.unverified {"host":"10.0.0.9"}');
    expect(card.textContent).toContain("1.5 KB");
    await click('[data-incoming="file"] [data-action="accept"]');
    expect(callsOf("lan_accept_file")).toEqual([["lan_accept_file", "7-1", true]]);
    expect(find('[data-transfer="7-1"][data-dir="in"]')).not.toBeNull();
    await act(async () => world.emit("lan-done", { id: "7-1", dir: "in", path: "/home/ana/Downloads/plan.pdf" }));
    expect(find('[data-transfer="7-1"]')).toBeNull();
    await click('[data-outcome="saved"] [data-action="reveal"]');
    expect(callsOf("open_path")).toEqual([["open_path", "/home/ana/Downloads/plan.pdf"]]);
  });

  it("sends the text as typed, and shows a failure as retry with the error in the user's words", async () => {
    world.answers.lan_send = () => Promise.reject("bad_code");
    await mount();
    await click('[data-action="enable"]');
    await act(async () => world.emit("lan-peer", { id: "p1", name: "Beta", host: "10.0.0.2", port: 24738, proto: 3, compatible: true }));
    const send = () => find<HTMLButtonElement>('li[data-peer="Beta"] [data-action="send"]')!;
    await type('textarea[data-field="text"]', "   ");
    expect(send().disabled).toBe(true);
    await type('textarea[data-field="text"]', " hola ");
    await click('li[data-peer="Beta"] [data-action="send"]');
    expect(callsOf("lan_send")).toEqual([["lan_send", { kind: "text", name: "equipo", host: "10.0.0.2", port: 24738, payload: " hola ", code: "ABC-DEF" }]]);
    expect(send().textContent).toContain("sendto.retry");
    expect(send().title).toBe("err:bad_code");
    expect(find('[data-card="send-error"]')!.textContent).toContain('sendto.sendErrorTitle {"name":"Beta"}');
  });

  it("shows the sender what it delivered: a text at once, a file when its transfer ends", async () => {
    await mount();
    await click('[data-action="enable"]');
    await act(async () => world.emit("lan-peer", { id: "p1", name: "Beta", host: "10.0.0.2", port: 24738, proto: 3, compatible: true }));
    await type('textarea[data-field="text"]', "hola");
    await click('li[data-peer="Beta"] [data-action="send"]');
    const sent = () => [...host.querySelectorAll('[data-outcome="sent"]')].map((row) => row.textContent);
    expect(sent()).toEqual(['sendto.textSentTo {"name":"Beta"}']);
    await act(async () => window.dispatchEvent(new CustomEvent("trovane:sendto-attach", { detail: "/home/ana/informe.pdf" })));
    await settle();
    await click('li[data-peer="Beta"] [data-action="send"]');
    expect(callsOf("lan_send_file")).toHaveLength(1);
    expect(sent()).toHaveLength(1);
    await act(async () => world.emit("lan-done", { id: "9-1", dir: "out" }));
    expect(sent()).toEqual(['sendto.fileSentTo {"file":"informe.pdf","name":"Beta"}', 'sendto.textSentTo {"name":"Beta"}']);
  });

  it.each([
    ["a true answer", () => Promise.resolve(true), null],
    ["a false answer", () => Promise.resolve(false), "sendto.fwFailed"],
    ["a dismissed prompt", () => Promise.reject("cancelled"), "sendto.fwCancelled"],
    ["another failure", () => Promise.reject("pkexec: not found"), "pkexec: not found"],
  ])("grants the firewall rules: %s", async (_, grant, shown) => {
    world.answers.lan_firewall_status = () => Promise.resolve({ supported: true, allowed: false, exe: "/usr/bin/trovane", firewall: "ufw" });
    world.answers.lan_firewall_grant = grant;
    await mount();
    await click('[data-action="enable"]');
    expect(find('[data-card="firewall"]')).not.toBeNull();
    await click('[data-action="grant-firewall"]');
    expect(callsOf("lan_firewall_grant")).toHaveLength(1);
    if (shown === null) expect(find('[data-card="firewall"]')).toBeNull();
    else {
      expect(find('[data-card="firewall"] .st-error-text')!.textContent).toBe(shown);
      expect(find('[data-card="firewall"] .st-mono')!.textContent).toBe("/usr/bin/trovane");
      expect(find<HTMLButtonElement>('[data-action="grant-firewall"]')!.disabled).toBe(false);
    }
  });

  it("answers an offer left pending before the panel opened, and cancels a transfer from its row", async () => {
    world.answers.lan_transfers = () =>
      Promise.resolve([
        { id: "5-1", dir: "in", filename: "viejo.zip", done: 0, total: 2048, state: "proposed" },
        { id: "5-2", dir: "out", filename: "/home/ana/video.mkv", done: 512, total: 2048, state: "transferring" },
      ]);
    await mount();
    // Never enabled: the activity block shows all the same.
    expect(find('[data-view="enable"] [data-transfer="5-1"]')!.textContent).toContain("viejo.zip");
    const row = find('[data-transfer="5-2"]')!;
    expect(row.textContent).toContain('sendto.sendingFileNamed {"file":"video.mkv"}');
    expect(row.textContent).toContain("25%");
    expect(row.textContent).toContain("512 B / 2 KB");
    await click('[data-transfer="5-2"] button');
    expect(callsOf("lan_cancel")).toEqual([["lan_cancel", "5-2"]]);
    expect(find('[data-transfer="5-2"]')).not.toBeNull();
    await click('[data-transfer="5-1"] [data-action="accept"]');
    expect(callsOf("lan_accept_file")).toEqual([["lan_accept_file", "5-1", true]]);
    expect(find('.st-transfer[data-transfer="5-1"]')).not.toBeNull();
    await act(async () => world.emit("lan-done", { id: "5-2", dir: "out", error: "cancelled" }));
    expect(find('[data-transfer="5-2"]')).toBeNull();
    expect(find('[data-card="send-error"]')!.textContent).toContain("sendto.sendErrorTitleAny");
  });

  it("stops the service while the popover is hidden and starts it anew, with nobody seen, when it shows", async () => {
    await mount();
    await click('[data-action="enable"]');
    await act(async () => world.emit("lan-peer", { id: "p1", name: "Beta", host: "10.0.0.2", port: 24738, proto: 3, compatible: true }));
    expect(find('li[data-peer="Beta"]')).not.toBeNull();
    await act(async () => world.emit("popover-hidden", null));
    await settle();
    expect(callsOf("lan_stop")).toHaveLength(1);
    expect(world.handlers.get("lan-peer")?.size ?? 0).toBe(0);
    await act(async () => world.emit("popover-shown", null));
    await settle();
    expect(callsOf("lan_start")).toHaveLength(2);
    expect(find('li[data-peer="Beta"]')).toBeNull();
  });

  it.each([
    ["on a peer's row attaches the file and sends it there", true],
    ["elsewhere only attaches it", false],
  ])("a file dropped %s", async (_, onPeer) => {
    await mount();
    await click('[data-action="enable"]');
    await act(async () => world.emit("lan-peer", { id: "p1", name: "Beta", host: "10.0.0.2", port: 24738, proto: 3, compatible: true }));
    const row = find('li[data-peer-id="p1"] .st-peer-name')!;
    document.elementFromPoint = () => (onPeer ? row : host);
    await act(async () => world.drop!({ type: "drop", paths: ["/home/ana/plan.pdf"], position: { x: 10, y: 10 } }));
    await settle();
    expect(find('[data-attachment="file"]')!.textContent).toContain("plan.pdf");
    expect(callsOf("lan_send_file")).toEqual(
      onPeer ? [["lan_send_file", { name: "equipo", host: "10.0.0.2", port: 24738, path: "/home/ana/plan.pdf", code: "ABC-DEF" }]] : [],
    );
  });

  it("drops a peer 12 to 16 seconds after its last announcement, and a copied text's outcome after 4 seconds", async () => {
    await mount();
    await click('[data-action="enable"]');
    await act(async () => world.emit("lan-peer", { id: "p1", name: "Beta", host: "10.0.0.2", port: 24738, proto: 3, compatible: true }));
    await act(async () => manual.advance(12_000));
    expect(find('li[data-peer="Beta"]')).not.toBeNull();
    await act(async () => manual.advance(4_000));
    expect(find('li[data-peer="Beta"]')).toBeNull();

    await act(async () => world.emit("lan-incoming", { kind: "text", from: "Beta", host: "10.0.0.2", text: "hola\nchau", size: 9 }));
    await click('[data-incoming="text"] [data-action="accept"]');
    expect(world.clipboard).toEqual(["hola\nchau"]);
    expect(find('[data-outcome="copied"]')).not.toBeNull();
    expect(find("[data-incoming]")).toBeNull();
    await act(async () => manual.advance(3_999));
    expect(find('[data-outcome="copied"]')).not.toBeNull();
    await act(async () => manual.advance(1));
    expect(find('[data-outcome="copied"]')).toBeNull();
  });

  it("saves an arrived image in Downloads and shows where", async () => {
    await mount();
    await click('[data-action="enable"]');
    await act(async () =>
      world.emit("lan-incoming", { kind: "image", from: "Beta", host: "10.0.0.2", filename: "", dataUrl: "data:image/png;base64,AA==", size: 1 }),
    );
    await click('[data-incoming="image"] [data-action="accept"]');
    expect(callsOf("lan_save_image")).toEqual([["lan_save_image", "imagen.png", "data:image/png;base64,AA=="]]);
    expect(find('[data-outcome="saved"]')!.textContent).toContain('sendto.fileSavedNamed {"file":"imagen.png"}');
  });
});
