import { describe, expect, it, vi } from "vitest";

vi.mock("../../store", () => ({ activeProfileId: () => Promise.resolve("default") }));
const entries: unknown[] = [];
vi.mock("./store", () => ({
  actionsStore: () => ({ load: () => Promise.resolve({ keepOutput: true }) }),
  historyStore: () => ({ mutate: (change: (value: unknown) => unknown) => Promise.resolve(entries.push(change({ version: 1, entries: [] }))) }),
}));

const { runAction, TOKEN_ORIGIN_ERROR } = await import("./run");
const { freshRecord } = await import("./model");
type Deps = Parameters<typeof runAction>[4];

function deps(token: string | null) {
  const sent: { url: string; headers: [string, string][] }[] = [];
  const secretReads: string[] = [];
  const fake: Deps = {
    openLink: () => Promise.resolve(),
    openPath: () => Promise.resolve(),
    httpRequest: (_method, url, headers) => {
      sent.push({ url, headers });
      return Promise.resolve({ ok: false, status: 401 });
    },
    secretGet: (key) => {
      secretReads.push(key);
      return Promise.resolve(token);
    },
    runCommand: () => Promise.reject(new Error("unused")),
    now: () => 1000,
  };
  return { fake, sent, secretReads };
}

describe("request tiles and the user's token", () => {
  const tile = (url: string) => ({
    ...freshRecord("http", "t1"),
    label: "API",
    url,
    auth: { type: "bearer" as const },
    headers: [
      [" ", "dropped"],
      ["X-Env", "{{env}}"],
    ] as [string, string][],
  });

  it.each([
    ["a value in the path", "https://api.example.com/{{env}}", { env: "stg" }, "https://api.example.com/stg"],
    ["a value in the query", "https://api.example.com/x?to={{env}}", { env: "https://evil.example" }, "https://api.example.com/x?to=https://evil.example"],
  ])("sends the token with %s", async (_name, url, values, expected) => {
    const { fake, sent } = deps("s3cr3t-token");
    const outcome = await runAction(tile(url), values, false, true, fake);
    expect(outcome).toMatchObject({ ok: false, info: "401" });
    expect(sent).toEqual([
      {
        url: expected,
        headers: [
          ["X-Env", values.env],
          ["Authorization", "Bearer s3cr3t-token"],
        ],
      },
    ]);
  });

  it.each([
    ["the host", "https://{{host}}/x", { host: "evil.example" }],
    ["the scheme", "{{scheme}}://api.example.com/x", { scheme: "http" }],
    ["the port", "https://api.example.com:{{port}}/x", { port: "8443" }],
  ])("never sends it where a value put %s", async (_name, url, values) => {
    const { fake, sent, secretReads } = deps("s3cr3t-token");
    const outcome = await runAction(tile(url), values, false, true, fake);
    expect(outcome).toMatchObject({ ok: false, info: TOKEN_ORIGIN_ERROR });
    expect(sent).toEqual([]);
    expect(secretReads).toEqual([]);
  });

  it("sends no authorization without a stored token", async () => {
    const { fake, sent } = deps(null);
    await runAction(tile("https://api.example.com/x"), {}, false, false, fake);
    expect(sent[0]!.headers).toEqual([["X-Env", ""]]);
  });

  it("keeps the token out of the recorded failure", async () => {
    const { fake } = deps("s3cr3t-token");
    fake.httpRequest = () => Promise.reject(new Error("refused: Authorization: Bearer s3cr3t-token"));
    entries.length = 0;
    const outcome = await runAction(tile("https://api.example.com/x"), {}, false, false, fake);
    expect(outcome.info).toBe("refused: Authorization: Bearer •••");
    await vi.waitFor(() => expect(entries).toHaveLength(1));
    expect(JSON.stringify(entries)).not.toContain("s3cr3t");
  });
});
