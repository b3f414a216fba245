import { describe, expect, it } from "vitest";
import { BRIDGE_READY, EventClient, normaliseTarget, type EventRecord, type SocketLike } from "./events";

class FakeSocket implements SocketLike {
  onopen: SocketLike["onopen"] = null;
  onmessage: SocketLike["onmessage"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  sent: string[] = [];
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.onclose?.({});
  }
  open() {
    this.onopen?.({});
  }
  frame(value: unknown) {
    this.onmessage?.({ data: JSON.stringify(value) });
  }
  ready() {
    this.frame({ event: BRIDGE_READY, payload: { label: "main" } });
  }
}

interface Call {
  command: string;
  args: Record<string, unknown>;
  settle?: () => void;
}

// A host that numbers listeners; `hold` keeps listen answers back until settled.
function harness() {
  const sockets: FakeSocket[] = [];
  const calls: Call[] = [];
  const timers: (() => void)[] = [];
  const errors: unknown[] = [];
  let nextId = 1;
  let hold = false;
  const client = new EventClient({
    openSocket: () => {
      const socket = new FakeSocket();
      sockets.push(socket);
      return socket;
    },
    invoke: <T>(command: string, args: unknown = {}) => {
      const call: Call = { command, args: args as Record<string, unknown> };
      calls.push(call);
      const answer = command === "plugin:event|listen" ? nextId++ : null;
      if (!hold) return Promise.resolve(answer as T);
      return new Promise<T>((resolve) => {
        call.settle = () => resolve(answer as T);
      });
    },
    token: () => "tok",
    schedule: (run) => void timers.push(run),
    reportError: (error) => void errors.push(error),
  });
  const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
  return {
    client,
    sockets,
    calls,
    timers,
    errors,
    flush,
    holdAnswers: (value: boolean) => {
      hold = value;
    },
    socket: () => sockets[sockets.length - 1]!,
    commands: (name: string) => calls.filter((call) => call.command === name),
  };
}

async function connected() {
  const h = harness();
  h.client.connect();
  h.socket().open();
  h.socket().ready();
  await h.flush();
  return h;
}

describe("EventClient", () => {
  it("sends the token first and registers listeners only after the ready frame", async () => {
    const h = harness();
    const seen: EventRecord[] = [];
    const listening = h.client.listen("trovane:ping", (event) => seen.push(event));
    h.socket().open();
    expect(h.socket().sent).toEqual(["tok"]);
    await h.flush();
    expect(h.commands("plugin:event|listen")).toHaveLength(0);

    h.socket().ready();
    await listening;
    expect(h.commands("plugin:event|listen")[0]!.args).toEqual({ event: "trovane:ping", target: { kind: "Any" } });
  });

  it("delivers a frame to the listeners its ids name and to no other", async () => {
    const h = await connected();
    const got: string[] = [];
    await h.client.listen("a", (event) => got.push(`a:${JSON.stringify(event.payload)}`));
    await h.client.listen("b", (event) => got.push(`b:${JSON.stringify(event.payload)}`));

    h.socket().frame({ event: "a", payload: { n: 1 }, ids: [1] });
    h.socket().frame({ event: "a", payload: 2, ids: [2] }); // 2 listens to "b"
    h.socket().frame({ event: "b", payload: 3, ids: [2, 99] });
    h.socket().frame({ event: "c", payload: null, ids: [99] });
    h.socket().frame("not a frame");
    expect(got).toEqual(['a:{"n":1}', "b:3"]);
  });

  it("a frame sent before the page has read its registration's answer reaches the listener, and only then", async () => {
    const h = await connected();
    h.holdAnswers(true);
    const got: string[] = [];
    const listening = h.client.listen("a", (event) => got.push(`a:${JSON.stringify(event.payload)}`));
    await h.flush();
    // The host answered id 1 and emitted at once; the page reads the frame first.
    h.socket().frame({ event: "a", payload: 1, ids: [1] });
    // No registration of "b" is waiting: its frame is not kept for a later one.
    h.socket().frame({ event: "b", payload: 2, ids: [2] });
    expect(got).toEqual([]);
    h.commands("plugin:event|listen")[0]!.settle!();
    await listening;
    expect(got).toEqual(["a:1"]);

    const late = h.client.listen("b", (event) => got.push(`b:${JSON.stringify(event.payload)}`));
    await h.flush();
    h.commands("plugin:event|listen")[1]!.settle!();
    await late;
    h.socket().frame({ event: "a", payload: 3, ids: [1] });
    expect(got).toEqual(["a:1", "a:3"]);
  });

  it("handlers of one event and target share one host registration", async () => {
    const h = await connected();
    const got: string[] = [];
    const first = await h.client.listen("a", (event) => got.push(`first:${event.id}`));
    const second = await h.client.listen("a", (event) => got.push(`second:${event.id}`));
    await h.client.listen("a", (event) => got.push(`settings:${event.id}`), { target: "settings" });
    expect(h.commands("plugin:event|listen").map((call) => call.args)).toEqual([
      { event: "a", target: { kind: "Any" } },
      { event: "a", target: { kind: "AnyLabel", label: "settings" } },
    ]);

    // Each handler sees its own id, and unlisten by that id removes it alone.
    h.socket().frame({ event: "a", payload: 0, ids: [1] });
    expect(got).toEqual(["first:1", "second:2"]);
    await h.client.unlisten("a", 2);
    h.socket().frame({ event: "a", payload: 0, ids: [1] });
    expect(got).toEqual(["first:1", "second:2", "first:1"]);

    // The host hears of the removal with the last handler only.
    await second();
    expect(h.commands("plugin:event|unlisten")).toHaveLength(0);
    await first();
    expect(h.commands("plugin:event|unlisten").map((call) => call.args)).toEqual([{ event: "a", eventId: 1 }]);

    // A handler added afterwards registers afresh.
    await h.client.listen("a", (event) => got.push(`again:${event.id}`));
    expect(h.commands("plugin:event|listen")).toHaveLength(3);
    h.socket().frame({ event: "a", payload: 0, ids: [1, 3] });
    expect(got.slice(3)).toEqual(["again:4"]);
  });

  it("a handler that joins a registration in flight waits for it and shares it", async () => {
    const h = await connected();
    h.holdAnswers(true);
    const got: string[] = [];
    const first = h.client.listen("a", () => got.push("first"));
    await h.flush();
    let joined = false;
    const second = h.client
      .listen("a", () => got.push("second"))
      .then((unlisten) => {
        joined = true;
        return unlisten;
      });
    await h.flush();
    expect(joined).toBe(false);
    h.commands("plugin:event|listen")[0]!.settle!();
    await Promise.all([first, second]);
    expect(h.commands("plugin:event|listen")).toHaveLength(1);
    h.socket().frame({ event: "a", payload: 0, ids: [1] });
    expect(got).toEqual(["first", "second"]);
  });

  it("holds new registrations until the hold settles, but not listeners of a standing one", async () => {
    const h = await connected();
    const got: string[] = [];
    await h.client.listen("store://change", () => got.push("store"));
    let release!: () => void;
    h.client.holdRegistrations(new Promise<void>((resolve) => (release = resolve)));

    let joined = false;
    void h.client.listen("store://change", () => got.push("store2")).then(() => (joined = true));
    let held = false;
    const later = h.client
      .listen("tray-push", () => got.push("tray"))
      .then((unlisten) => {
        held = true;
        return unlisten;
      });
    await h.flush();
    expect(joined).toBe(true);
    expect(held).toBe(false);
    expect(h.commands("plugin:event|listen").map((call) => call.args.event)).toEqual(["store://change"]);

    release();
    await later;
    expect(h.commands("plugin:event|listen").map((call) => call.args.event)).toEqual(["store://change", "tray-push"]);
    h.socket().frame({ event: "tray-push", payload: 0, ids: [2] });
    h.socket().frame({ event: "store://change", payload: 0, ids: [1] });
    expect(got).toEqual(["tray", "store", "store2"]);

    // Once settled, a new registration goes at once.
    await h.client.listen("b", () => undefined);
    expect(h.commands("plugin:event|listen")).toHaveLength(3);
  });

  it("an unheld listener registers at once while others wait for the hold", async () => {
    const h = await connected();
    let release!: () => void;
    h.client.holdRegistrations(new Promise<void>((resolve) => (release = resolve)));
    const later = h.client.listen("tray-push", () => undefined);
    await h.client.listen("store://change", () => undefined, { unheld: true });
    expect(h.commands("plugin:event|listen").map((call) => call.args.event)).toEqual(["store://change"]);
    release();
    await later;
    expect(h.commands("plugin:event|listen").map((call) => call.args.event)).toEqual(["store://change", "tray-push"]);
  });

  it("a failed hold releases the registrations all the same", async () => {
    const h = await connected();
    h.client.holdRegistrations(Promise.reject(new Error("no frame")));
    await h.client.listen("a", () => undefined);
    expect(h.commands("plugin:event|listen")).toHaveLength(1);
  });

  it("keeps delivering when one handler throws", async () => {
    const h = await connected();
    const got: number[] = [];
    await h.client.listen("a", () => {
      throw new Error("handler broke");
    });
    await h.client.listen("a", (event) => got.push(event.id));
    h.socket().frame({ event: "a", payload: 1, ids: [1] });
    expect(got).toEqual([2]);
    expect(h.errors).toHaveLength(1);
  });

  it("once unregisters before its handler runs and ignores later deliveries", async () => {
    const h = await connected();
    const order: string[] = [];
    await h.client.once("a", () => order.push(`handler after ${h.commands("plugin:event|unlisten").length} unlisten`));
    h.socket().frame({ event: "a", payload: 1, ids: [1] });
    h.socket().frame({ event: "a", payload: 2, ids: [1] });
    await h.flush();
    expect(order).toEqual(["handler after 1 unlisten"]);
    expect(h.commands("plugin:event|unlisten")[0]!.args).toEqual({ event: "a", eventId: 1 });
  });

  it("reconnects after a drop and registers the live listeners again", async () => {
    const h = await connected();
    const got: string[] = [];
    await h.client.listen("a", (event) => got.push(String(event.payload)));
    const removed = await h.client.listen("b", () => got.push("b"));
    await removed();

    h.socket().close();
    expect(h.timers).toHaveLength(1);
    h.timers.shift()!();
    expect(h.sockets).toHaveLength(2);
    h.socket().open();
    h.socket().ready();
    await h.flush();

    const listens = h.commands("plugin:event|listen").map((call) => call.args.event);
    expect(listens).toEqual(["a", "b", "a"]);
    h.socket().frame({ event: "a", payload: "old", ids: [1] }); // the old id means nothing now
    h.socket().frame({ event: "a", payload: "new", ids: [3] });
    expect(got).toEqual(["new"]);
  });

  it("backs off between failed reconnects", async () => {
    const delays: number[] = [];
    const client = new EventClient({
      openSocket: () => {
        throw new Error("refused");
      },
      invoke: () => Promise.resolve(null as never),
      token: () => "tok",
      schedule: (run, delay) => {
        delays.push(delay);
        if (delays.length < 7) run();
      },
      reportError: () => {},
    });
    client.connect();
    expect(delays).toEqual([250, 500, 1000, 2000, 4000, 5000, 5000]);
  });

  it("a listener registered while the socket is replaced is registered once on the new socket", async () => {
    const h = await connected();
    const got: string[] = [];
    h.holdAnswers(true);
    const listening = h.client.listen("a", (event) => got.push(String(event.payload)));
    await h.flush();

    h.socket().close();
    h.timers.shift()!();
    h.socket().open();
    h.socket().ready();
    await h.flush();
    const [onOldSocket, onNewSocket] = h.commands("plugin:event|listen");
    onOldSocket!.settle!(); // id 1: the host dropped it with the old socket
    onNewSocket!.settle!(); // id 2
    await listening;
    await h.flush();

    expect(h.commands("plugin:event|listen")).toHaveLength(2);
    h.socket().frame({ event: "a", payload: "old", ids: [1] });
    h.socket().frame({ event: "a", payload: "new", ids: [2] });
    expect(got).toEqual(["new"]);
  });

  it("an unlisten while a re-registration is in flight undoes it when its id arrives", async () => {
    const h = await connected();
    const got: number[] = [];
    const unlisten = await h.client.listen("a", (event) => got.push(event.id));
    h.holdAnswers(true);
    h.socket().close();
    h.timers.shift()!();
    h.socket().open();
    h.socket().ready();
    await h.flush();

    await unlisten(); // no id on this socket yet: nothing to tell the host
    expect(h.commands("plugin:event|unlisten")).toHaveLength(0);
    h.commands("plugin:event|listen")[1]!.settle!();
    await h.flush();
    expect(h.commands("plugin:event|unlisten").map((call) => call.args)).toEqual([{ event: "a", eventId: 2 }]);
    h.socket().frame({ event: "a", payload: 0, ids: [2] });
    expect(got).toEqual([]);
  });

  it("a listen the host refuses rejects with the host's text, and the next one asks again", async () => {
    const h = harness();
    let refuse = true;
    const client = new EventClient({
      openSocket: () => h.sockets[h.sockets.push(new FakeSocket()) - 1]!,
      invoke: <T>() => (refuse ? Promise.reject("Command plugin:event|listen not allowed by ACL") : Promise.resolve(7 as T)),
      token: () => "tok",
      schedule: () => {},
      reportError: () => {},
    });
    const listening = client.listen("a", () => {});
    h.socket().open();
    h.socket().ready();
    await expect(listening).rejects.toBe("Command plugin:event|listen not allowed by ACL");

    refuse = false;
    const got: unknown[] = [];
    await client.listen("a", (event) => got.push(event.payload));
    h.socket().frame({ event: "a", payload: "delivered", ids: [7] });
    expect(got).toEqual(["delivered"]);
  });

  it.each([
    { target: undefined, expected: { kind: "Any" } },
    { target: "main", expected: { kind: "AnyLabel", label: "main" } },
    { target: { kind: "AnyLabel", label: "settings" } as const, expected: { kind: "AnyLabel", label: "settings" } },
  ])("target $target is sent as $expected", async ({ target, expected }) => {
    expect(normaliseTarget(target)).toEqual(expected);
    const h = await connected();
    await h.client.emitTo(target ?? { kind: "Any" }, "e", { n: 1 });
    expect(h.commands("plugin:event|emit_to")[0]!.args).toEqual({ target: expected, event: "e", payload: { n: 1 } });
  });
});
