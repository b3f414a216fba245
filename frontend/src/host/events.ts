import { eventsUrl, pageLocation } from "./location";
import { invoke as bridgeInvoke, type Invoke } from "./invoke";

export type EventTarget = { kind: "Any" } | { kind: "AnyLabel"; label: string };

export interface EventRecord<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: EventRecord<T>) => void;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  target?: string | EventTarget;
}

export function normaliseTarget(target: string | EventTarget | undefined): EventTarget {
  if (target === undefined) return { kind: "Any" };
  if (typeof target === "string") return { kind: "AnyLabel", label: target };
  return target;
}

// The part of a WebSocket the client uses, so tests can drive it by hand.
export interface SocketLike {
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string): void;
  close(): void;
}

export interface EventClientDeps {
  openSocket: () => SocketLike;
  invoke: Invoke;
  token: () => string | null;
  schedule: (run: () => void, delayMs: number) => void;
  // A handler that throws must not stop the frame's other handlers.
  reportError: (error: unknown) => void;
}

export const BRIDGE_READY = "trovane:bridge-ready";
const RETRY_FIRST_MS = 250;
const RETRY_MAX_MS = 5000;

interface Listener {
  event: string;
  target: EventTarget;
  handler: EventHandler<never>;
  id: number | null;
  removed: boolean;
  // The socket generation whose registration is in `pending`.
  generation: number;
  pending: Promise<void> | null;
}

interface Frame {
  event?: unknown;
  payload?: unknown;
  ids?: unknown;
}

// One event socket per page. The host binds listeners to the window's socket
// and drops them when a new socket opens, so registration waits for the
// socket's ready frame and every live listener is registered again after a
// reconnect. The socket names the page (eventsUrl), so a reconnect keeps the
// page's store handles.
export class EventClient {
  private readonly deps: EventClientDeps;
  private socket: SocketLike | null = null;
  private generation = 0;
  private retries = 0;
  private ready!: Promise<void>;
  private markReady!: () => void;
  private isReady = false;
  private readonly live = new Set<Listener>();
  private readonly byId = new Map<number, Listener>();

  constructor(deps: EventClientDeps) {
    this.deps = deps;
    this.resetReady();
  }

  connect(): void {
    if (this.socket !== null) return;
    let socket: SocketLike;
    try {
      socket = this.deps.openSocket();
    } catch (error) {
      this.deps.reportError(error);
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => socket.send(this.deps.token() ?? "");
    socket.onmessage = (message) => this.onFrame(message.data);
    socket.onerror = () => {
      // A close event always follows; reconnecting happens there.
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      if (this.isReady) this.resetReady();
      this.scheduleReconnect();
    };
  }

  async listen<T>(event: string, handler: EventHandler<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
    const listener: Listener = {
      event,
      target: normaliseTarget(options.target),
      handler: handler as EventHandler<never>,
      id: null,
      removed: false,
      generation: -1,
      pending: null,
    };
    this.live.add(listener);
    this.connect();
    try {
      await this.ready;
      await this.register(listener);
    } catch (error) {
      listener.removed = true;
      this.live.delete(listener);
      throw error;
    }
    return () => this.remove(listener);
  }

  async once<T>(event: string, handler: EventHandler<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
    let fired = false;
    let unlisten: UnlistenFn | null = null;
    let early: EventRecord<T> | null = null;
    const deliver = (record: EventRecord<T>) => {
      if (fired) return;
      fired = true;
      void unlisten?.().catch(this.deps.reportError);
      handler(record);
    };
    unlisten = await this.listen<T>(
      event,
      (record) => {
        // A delivery can beat the registration's answer; it is handled as soon as
        // the unlisten function exists.
        if (unlisten === null) early ??= record;
        else deliver(record);
      },
      options,
    );
    if (early !== null) deliver(early);
    return unlisten;
  }

  emit(event: string, payload?: unknown): Promise<void> {
    return this.deps.invoke<null>("plugin:event|emit", { event, payload }).then(() => undefined);
  }

  emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void> {
    return this.deps.invoke<null>("plugin:event|emit_to", { target: normaliseTarget(target), event, payload }).then(() => undefined);
  }

  async unlisten(event: string, id: number): Promise<void> {
    const listener = this.byId.get(id);
    if (listener !== undefined && listener.event === event) return this.remove(listener);
    await this.deps.invoke("plugin:event|unlisten", { event, eventId: id });
  }

  private async remove(listener: Listener): Promise<void> {
    if (listener.removed) return;
    listener.removed = true;
    this.live.delete(listener);
    const id = listener.id;
    if (id === null) return; // a registration in flight undoes itself
    listener.id = null;
    this.byId.delete(id);
    await this.deps.invoke("plugin:event|unlisten", { event: listener.event, eventId: id });
  }

  // At most one registration per listener and socket generation.
  private register(listener: Listener): Promise<void> {
    if (listener.generation === this.generation && listener.pending !== null) return listener.pending;
    const generation = this.generation;
    listener.generation = generation;
    listener.pending = (async () => {
      const id = await this.deps.invoke<number>("plugin:event|listen", {
        event: listener.event,
        target: listener.target,
      });
      if (generation !== this.generation) return; // the host dropped it with the old socket
      if (listener.removed) {
        await this.deps.invoke("plugin:event|unlisten", { event: listener.event, eventId: id });
        return;
      }
      listener.id = id;
      this.byId.set(id, listener);
    })();
    return listener.pending;
  }

  private onFrame(data: unknown): void {
    if (typeof data !== "string") return;
    let frame: Frame;
    try {
      frame = JSON.parse(data) as Frame;
    } catch {
      return;
    }
    if (frame === null || typeof frame !== "object" || typeof frame.event !== "string") return;
    if (frame.event === BRIDGE_READY && frame.ids === undefined) {
      this.onReady();
      return;
    }
    if (!Array.isArray(frame.ids)) return;
    for (const id of frame.ids) {
      if (typeof id !== "number") continue;
      const listener = this.byId.get(id);
      if (listener === undefined || listener.removed || listener.event !== frame.event) continue;
      try {
        (listener.handler as EventHandler<unknown>)({ event: frame.event, id, payload: frame.payload });
      } catch (error) {
        this.deps.reportError(error);
      }
    }
  }

  private onReady(): void {
    if (this.isReady) return;
    this.generation += 1;
    this.retries = 0;
    this.byId.clear();
    for (const listener of this.live) listener.id = null;
    this.isReady = true;
    this.markReady();
    for (const listener of this.live) {
      // Listeners still waiting for their first answer re-register too; their
      // own call finds this registration and waits for it.
      if (listener.generation >= 0) void this.register(listener).catch(this.deps.reportError);
    }
  }

  private resetReady(): void {
    this.isReady = false;
    this.ready = new Promise<void>((resolve) => {
      this.markReady = resolve;
    });
  }

  private scheduleReconnect(): void {
    const delay = Math.min(RETRY_FIRST_MS * 2 ** this.retries, RETRY_MAX_MS);
    this.retries += 1;
    this.deps.schedule(() => this.connect(), delay);
  }
}

function reportError(error: unknown): void {
  if (typeof globalThis.reportError === "function") globalThis.reportError(error);
  else
    setTimeout(() => {
      throw error;
    });
}

let client: EventClient | null = null;

export function eventClient(): EventClient {
  client ??= new EventClient({
    openSocket: () => new WebSocket(eventsUrl()) as unknown as SocketLike,
    invoke: bridgeInvoke,
    token: () => pageLocation().token,
    schedule: (run, delayMs) => void setTimeout(run, delayMs),
    reportError,
  });
  return client;
}

export function connectEvents(): void {
  eventClient().connect();
}

export function listen<T>(event: string, handler: EventHandler<T>, options?: ListenOptions): Promise<UnlistenFn> {
  return eventClient().listen(event, handler, options);
}

export function once<T>(event: string, handler: EventHandler<T>, options?: ListenOptions): Promise<UnlistenFn> {
  return eventClient().once(event, handler, options);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return eventClient().emit(event, payload);
}

export function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void> {
  return eventClient().emitTo(target, event, payload);
}

export function unlisten(event: string, id: number): Promise<void> {
  return eventClient().unlisten(event, id);
}
