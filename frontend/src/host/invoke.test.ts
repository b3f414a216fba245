import { describe, expect, it } from "vitest";
import { createInvoke, TOKEN_HEADER } from "./invoke";

interface Seen {
  url: string;
  init: RequestInit;
}

function fakeBridge(answer: () => Promise<Response>) {
  const seen: Seen[] = [];
  const invoke = createInvoke({
    fetch: (input, init) => {
      seen.push({ url: String(input), init: init ?? {} });
      return answer();
    },
    origin: () => "http://127.0.0.1:4242",
    token: () => "tok-1",
  });
  return { invoke, seen };
}

const reply = (status: number, body: string) => () => Promise.resolve(new Response(body, { status }));

describe("invoke", () => {
  it("posts the arguments as JSON to the command's path with the window token", async () => {
    const { invoke, seen } = fakeBridge(reply(200, "true"));
    await expect(invoke("plugin:os|platform", { a: 1 })).resolves.toBe(true);
    const call = seen[0]!;
    expect(call.url).toBe("http://127.0.0.1:4242/ipc/plugin%3Aos%7Cplatform");
    expect(call.init.method).toBe("POST");
    const headers = call.init.headers as Record<string, string>;
    expect(headers[TOKEN_HEADER]).toBe("tok-1");
    expect(headers["Content-Type"]).toBe("application/json");
    expect(call.init.body).toBe('{"a":1}');
  });

  it("sends bytes as an octet stream and keeps a caller's header from replacing the token", async () => {
    const { invoke, seen } = fakeBridge(reply(200, "null"));
    const bytes = new Uint8Array([1, 2, 3]);
    await invoke("save_download", bytes, { headers: { [TOKEN_HEADER]: "forged", "X-Name": "a.bin" } });
    const headers = seen[0]!.init.headers as Record<string, string>;
    expect(headers["Content-Type"]).toBe("application/octet-stream");
    expect(headers[TOKEN_HEADER]).toBe("tok-1");
    expect(headers["X-Name"]).toBe("a.bin");
    expect(seen[0]!.init.body).toBe(bytes);
  });

  it.each([
    { name: "200 resolves the JSON answer", status: 200, body: '{"x":[1]}', resolves: { x: [1] } },
    { name: "400 rejects with the back end's error text", status: 400, body: '"Command nope not found"', rejects: "Command nope not found" },
    { name: "400 with a non-JSON body rejects with the raw text", status: 400, body: "bad", rejects: "bad" },
    { name: "401 rejects with a text naming the status", status: 401, body: '"unknown token"', rejects: "cmd: HTTP 401 unknown token" },
    { name: "403 rejects with a text naming the status", status: 403, body: "forbidden", rejects: "cmd: HTTP 403 forbidden" },
    { name: "500 without a body rejects with the status alone", status: 500, body: "", rejects: "cmd: HTTP 500" },
    { name: "200 that is not JSON rejects", status: 200, body: "<html>", rejects: "cmd: the answer is not JSON" },
  ])("$name", async ({ status, body, resolves, rejects }) => {
    const { invoke } = fakeBridge(reply(status, body));
    const call = invoke("cmd");
    if (rejects !== undefined) await expect(call).rejects.toBe(rejects);
    else await expect(call).resolves.toEqual(resolves);
  });

  it("rejects with a text when the bridge cannot be reached", async () => {
    const { invoke } = fakeBridge(() => Promise.reject(new TypeError("Failed to fetch")));
    await expect(invoke("cmd")).rejects.toBe("cmd: bridge unreachable (Failed to fetch)");
  });

  it("holds calls made while held and sends them in order once it settles", async () => {
    let release!: () => void;
    let held: Promise<void> | null = new Promise<void>((resolve) => (release = resolve));
    const sent: string[] = [];
    const invoke = createInvoke({
      fetch: (input) => {
        sent.push(String(input).split("/ipc/")[1]!);
        return Promise.resolve(new Response("null", { status: 200 }));
      },
      origin: () => "http://127.0.0.1:4242",
      token: () => "tok-1",
      held: () => held,
    });
    const calls = [invoke("a"), invoke("b"), invoke("c")];
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent).toEqual([]);
    held = null;
    release();
    await Promise.all(calls);
    expect(sent).toEqual(["a", "b", "c"]);
    await invoke("d");
    expect(sent).toEqual(["a", "b", "c", "d"]);
  });
});
