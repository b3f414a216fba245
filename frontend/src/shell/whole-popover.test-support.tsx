// A back end in memory for tests that mount the whole popover: the bridge's
// calls answered from a table (store files, window state, a few commands),
// and host events delivered to the page's listeners. A test file calls
// routeHostHere() before it imports what it tests; nothing in this module
// imports host/invoke or host/events.
import { vi } from "vitest";

type Handler = (record: { event: string; id: number; payload: unknown }) => void;
type Answer = (args: Record<string, unknown>) => unknown;

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export class FakeBackEnd {
  readonly calls: Call[] = [];
  // Store files by path, each a map of keys (the store client keeps "data").
  readonly files = new Map<string, Record<string, unknown>>();
  readonly answers = new Map<string, Answer>();
  private readonly listeners = new Map<string, Set<Handler>>();
  private readonly stores = new Map<number, string>();
  private nextId = 1;

  constructor() {
    this.reset();
  }

  reset(): void {
    // The page's open stores and listeners stay: only what the back end holds starts afresh.
    this.calls.length = 0;
    for (const contents of this.files.values()) for (const key of Object.keys(contents)) delete contents[key];
    this.answers.clear();
    const window: Record<string, unknown> = {
      is_visible: true,
      is_minimized: false,
      is_focused: true,
      is_maximized: false,
      scale_factor: 1,
    };
    for (const [op, value] of Object.entries(window)) this.answers.set(`plugin:window|${op}`, () => value);
    this.answers.set("app_version", () => "1.2.3");
    this.answers.set("force_onboarding", () => false);
    this.answers.set("take_last_crash", () => null);
    this.answers.set("popover_action", () => null);
  }

  // A store file's "data", as the app reads it.
  seed(name: string, data: unknown): void {
    const path = `config/${name}.json`;
    const contents = this.files.get(path) ?? {};
    contents.data = structuredClone(data);
    this.files.set(path, contents);
  }

  data(name: string): unknown {
    return this.files.get(`config/${name}.json`)?.data;
  }

  callsOf(command: string): Call[] {
    return this.calls.filter((call) => call.command === command);
  }

  readonly invoke = async <T,>(command: string, args: unknown = {}): Promise<T> => {
    const record = (typeof args === "object" && args !== null ? args : {}) as Record<string, unknown>;
    this.calls.push({ command, args: record });
    if (command.startsWith("plugin:store|")) return this.store(command.slice("plugin:store|".length), record) as T;
    if (command === "plugin:resources|close") return null as T;
    const answer = this.answers.get(command);
    if (answer) return (await answer(record)) as T;
    return null as T;
  };

  private store(op: string, args: Record<string, unknown>): unknown {
    if (op === "load") {
      const id = this.nextId++;
      const path = String(args.path);
      if (!this.files.has(path)) this.files.set(path, {});
      this.stores.set(id, path);
      return id;
    }
    const path = this.stores.get(Number(args.rid)) ?? "";
    const contents = this.files.get(path) ?? {};
    const key = String(args.key);
    const has = Object.prototype.hasOwnProperty.call(contents, key);
    switch (op) {
      case "get":
        return has ? [structuredClone(contents[key]), true] : [null, false];
      case "has":
        return has;
      case "set":
        contents[key] = structuredClone(args.value);
        this.files.set(path, contents);
        this.emit("store://change", { path, resourceId: Number(args.rid), key, value: args.value, exists: true });
        return null;
      case "delete":
        delete contents[key];
        return has;
      default:
        return null;
    }
  }

  readonly listen = async (event: string, handler: Handler): Promise<() => Promise<void>> => {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return async () => void set.delete(handler);
  };

  readonly once = async (event: string, handler: Handler): Promise<() => Promise<void>> => {
    const off = await this.listen(event, (record) => {
      void off();
      handler(record);
    });
    return off;
  };

  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  // A host event to every listener of this page.
  emit(event: string, payload: unknown = null): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ event, id: 0, payload });
  }
}

export const backEnd = new FakeBackEnd();

// The host/events module as the page sees it, over the fake back end.
export const fakeEvents = {
  listen: backEnd.listen,
  once: backEnd.once,
  emit: async (event: string, payload?: unknown) => backEnd.emit(event, payload),
  emitTo: async (_target: unknown, event: string, payload?: unknown) => backEnd.emit(event, payload),
  unlisten: async () => undefined,
  connectEvents: () => undefined,
  eventsConnected: () => Promise.resolve(),
  holdListenerRegistrations: () => undefined,
};

// Routes host/invoke and host/events to the fake back end for every module
// imported after the call.
export function routeHostHere(): void {
  vi.doMock("../host/invoke", async (original) => ({ ...(await original<typeof import("../host/invoke")>()), invoke: backEnd.invoke }));
  vi.doMock("../host/events", async (original) => ({ ...(await original<typeof import("../host/events")>()), ...fakeEvents }));
}
