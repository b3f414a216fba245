import { eventsUrl, pageLocation } from "./location";
import { Hold } from "./hold";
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
  // Registers at once even while registrations are held (what the first
  // frame itself waits for).
  unheld?: boolean;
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

// One handler of the page. Its id is the page's own: it is what the handler
// sees as the record's id and what `unlisten` takes.
interface Listener {
  id: number;
  event: string;
  handler: EventHandler<never>;
  removed: boolean;
  registration: Registration;
}

// The host's side of every listener of one event and target: a single
// registration, however many handlers the page adds.
interface Registration {
  key: string;
  event: string;
  target: EventTarget;
  members: Set<Listener>;
  hostId: number | null;
  // Set once the last member left; an answer still on its way is undone.
  retired: boolean;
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
// socket's ready frame and every live registration is made again after a
// reconnect. The socket names the page (eventsUrl), so a reconnect keeps the
// page's store handles. Handlers of the same event and target share one host
// registration: the host hears of the first and of the last only.
export class EventClient {
  private readonly deps: EventClientDeps;
  private socket: SocketLike | null = null;
  private generation = 0;
  private retries = 0;
  private ready!: Promise<void>;
  private markReady!: () => void;
  private isReady = false;
  private nextListenerId = 1;
  private readonly registrations = new Map<string, Registration>();
  private readonly byHostId = new Map<number, Registration>();
  private readonly listeners = new Map<number, Listener>();
  private readonly hold = new Hold();
  // Frames naming a host id the page has not read yet: the host can send an
  // event right after it answered a registration, before the page has that
  // answer. Kept while a registration of their event is waiting for it.
  private early: { id: number; event: string; payload: unknown }[] = [];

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

  // Settles once the host has taken this page's socket: what it hands the
  // window from then on (store ids) is not dropped by the socket's opening.
  whenConnected(): Promise<void> {
    this.connect();
    return this.ready;
  }

  async listen<T>(event: string, handler: EventHandler<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
    const target = normaliseTarget(options.target);
    const key = JSON.stringify([event, target]);
    let registration = this.registrations.get(key);
    if (registration === undefined) {
      registration = { key, event, target, members: new Set(), hostId: null, retired: false, generation: -1, pending: null };
      this.registrations.set(key, registration);
    }
    const listener: Listener = { id: this.nextListenerId++, event, handler: handler as EventHandler<never>, removed: false, registration };
    registration.members.add(listener);
    this.listeners.set(listener.id, listener);
    this.connect();
    try {
      await this.ready;
      const held = this.hold.current();
      if (held !== null && options.unheld !== true && !this.registering(registration)) await held;
      await this.register(registration);
    } catch (error) {
      void this.remove(listener);
      throw error;
    }
    return () => this.remove(listener);
  }

  // New host registrations wait until `until` settles (the first frame, so
  // its calls do not queue behind them); listeners joining a registration
  // that stands or is under way do not wait, nor do re-registrations after
  // a reconnect.
  holdRegistrations(until: Promise<unknown>): void {
    this.hold.until(until);
  }

  private registering(registration: Registration): boolean {
    return registration.generation === this.generation && registration.pending !== null;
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
    const listener = this.listeners.get(id);
    if (listener !== undefined && listener.event === event) return this.remove(listener);
    await this.deps.invoke("plugin:event|unlisten", { event, eventId: id });
  }

  private async remove(listener: Listener): Promise<void> {
    if (listener.removed) return;
    listener.removed = true;
    this.listeners.delete(listener.id);
    const registration = listener.registration;
    registration.members.delete(listener);
    if (registration.members.size > 0) return;
    registration.retired = true;
    if (this.registrations.get(registration.key) === registration) this.registrations.delete(registration.key);
    const id = registration.hostId;
    if (id === null) return; // a registration in flight undoes itself
    registration.hostId = null;
    this.byHostId.delete(id);
    await this.deps.invoke("plugin:event|unlisten", { event: registration.event, eventId: id });
  }

  // At most one host registration per event and target and socket generation.
  private register(registration: Registration): Promise<void> {
    if (this.registering(registration)) return registration.pending!;
    const generation = this.generation;
    registration.generation = generation;
    const pending = (async () => {
      const id = await this.deps.invoke<number>("plugin:event|listen", {
        event: registration.event,
        target: registration.target,
      });
      if (generation !== this.generation) return; // the host dropped it with the old socket
      if (registration.retired) {
        await this.deps.invoke("plugin:event|unlisten", { event: registration.event, eventId: id });
        return;
      }
      registration.hostId = id;
      this.byHostId.set(id, registration);
      const arrived = this.early.filter((frame) => frame.id === id);
      this.early = this.early.filter((frame) => frame.id !== id);
      for (const frame of arrived) this.deliver(registration, frame.event, frame.payload);
    })();
    registration.pending = pending;
    // A refused registration is asked again by the next listener.
    pending.catch(() => {
      if (registration.pending !== pending) return;
      registration.pending = null;
      registration.generation = -1;
    });
    void pending.finally(() => this.dropUnclaimed()).catch(() => undefined);
    return pending;
  }

  private awaitingAnswer(registration: Registration): boolean {
    return registration.hostId === null && !registration.retired && this.registering(registration);
  }

  // Early frames of events no registration is waiting for any more.
  private dropUnclaimed(): void {
    if (this.early.length === 0) return;
    const waiting = new Set(
      [...this.registrations.values()].filter((registration) => this.awaitingAnswer(registration)).map((registration) => registration.event),
    );
    this.early = this.early.filter((frame) => waiting.has(frame.event));
  }

  private deliver(registration: Registration, event: string, payload: unknown): void {
    for (const listener of [...registration.members]) {
      if (listener.removed) continue;
      try {
        (listener.handler as EventHandler<unknown>)({ event, id: listener.id, payload });
      } catch (error) {
        this.deps.reportError(error);
      }
    }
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
    const event = frame.event;
    for (const id of frame.ids) {
      if (typeof id !== "number") continue;
      const registration = this.byHostId.get(id);
      if (registration === undefined) {
        const awaited = [...this.registrations.values()].some((waiting) => waiting.event === event && this.awaitingAnswer(waiting));
        if (awaited) this.early.push({ id, event, payload: frame.payload });
        continue;
      }
      if (registration.retired || registration.event !== event) continue;
      this.deliver(registration, event, frame.payload);
    }
  }

  private onReady(): void {
    if (this.isReady) return;
    this.generation += 1;
    this.retries = 0;
    this.byHostId.clear();
    this.early = [];
    for (const registration of this.registrations.values()) registration.hostId = null;
    this.isReady = true;
    this.markReady();
    for (const registration of this.registrations.values()) {
      // Registrations still waiting for their first answer are made again too;
      // their listeners' own calls find this one and wait for it.
      if (registration.generation >= 0) void this.register(registration).catch(this.deps.reportError);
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

export function eventsConnected(): Promise<void> {
  return eventClient().whenConnected();
}

export function holdListenerRegistrations(until: Promise<unknown>): void {
  eventClient().holdRegistrations(until);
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
