import { describe, expect, it } from "vitest";
import {
  actionParams,
  applyParams,
  findTile,
  formatDuration,
  freshRecord,
  historyEntry,
  invalidTile,
  redact,
  scriptCommand,
  statusText,
  tailText,
  urlOrigin,
  withEntry,
  withoutOutput,
  HISTORY_DEFAULTS,
  RunRegistry,
  type ActionRecord,
  type ActionsHistory,
} from "./model";

const http = (url: string, auth: "none" | "bearer" = "bearer"): ActionRecord => ({
  ...freshRecord("http", "id-1"),
  label: "Deploy",
  url,
  auth: { type: auth },
});

describe("placeholders", () => {
  it("finds each name once, in the fields that take values, and fills them", () => {
    const tile: ActionRecord = {
      ...freshRecord("http", "a"),
      label: "x",
      url: "https://h/{{ env }}/{{env}}?q={{q}}",
      headers: [["{{not-a-param}}", "v {{token.name}}"]],
      body: "{{q}}",
    };
    expect(actionParams(tile)).toEqual(["env", "q", "token.name"]);
    const filled = applyParams(tile, { env: "stg" });
    expect(filled.url).toBe("https://h/stg/stg?q=");
    expect(filled.headers).toEqual([["{{not-a-param}}", "v "]]);
    expect(filled.label).toBe("x");
  });

  it.each([
    ["https://api.example.com/deploy/{{env}}", "https://api.example.com"],
    ["HTTPS://API.example.com:8443/x", "https://api.example.com:8443"],
    ["https://{{host}}/deploy", null],
    ["https://api.example.com:{{port}}/x", null],
    ["{{scheme}}://api.example.com/x", null],
    ["{{url}}", null],
  ])("the origin of %s is %s", (url, origin) => {
    expect(urlOrigin(url)).toBe(origin);
  });

  it("refuses a tile with a token whose host a value could change", () => {
    expect(invalidTile(http("https://{{host}}/x"))).toBe(true);
    expect(invalidTile(http("https://api.example.com/{{path}}"))).toBe(false);
    expect(invalidTile(http("https://{{host}}/x", "none"))).toBe(false);
  });
});

describe("run texts and history", () => {
  it.each([
    ["short\n\n  ", 10, "short"],
    [`${"a".repeat(5)}\nline two\nline three`, 14, "line three"],
    ["abcdefghij", 4, "ghij"],
  ])("tail of %j within %i is %j", (text, max, expected) => {
    expect(tailText(text, max)).toBe(expected);
  });

  it.each([
    [999.4, "999 ms"],
    [2000, "2 s"],
    [1500, "1.5 s"],
    [59_999, "60 s"],
    [90_000, "2 min"],
    [Number.NaN, "0 ms"],
  ])("%s ms reads %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it("keeps 30 entries, bounds the output and strips it on request", () => {
    const tile = { ...freshRecord("script", "s"), label: "Build", program: "make" };
    const lines = Array.from({ length: 5000 }, (_, i) => `line ${i}`).join("\n");
    let history: ActionsHistory = HISTORY_DEFAULTS;
    for (let i = 0; i < 31; ++i) history = withEntry(history, historyEntry(tile, { ok: true, info: `exit ${i}`, ms: 1, out: lines }, true, false, i));
    expect(history.entries).toHaveLength(30);
    expect(history.entries[0]!.info).toBe("exit 30");
    expect(history.entries[0]!.out!.length).toBeLessThanOrEqual(1200);
    expect(history.entries[0]!.out!.endsWith("line 4999")).toBe(true);
    expect(withoutOutput(history).entries.every((entry) => entry.out === undefined && entry.err === undefined)).toBe(true);
    expect(historyEntry(tile, { ok: false, info: "x".repeat(1000), ms: 1 }, true, true, 0)).toMatchObject({ info: "x".repeat(300), byAgent: true });
  });

  it("keeps a token out of any text", () => {
    expect(redact("401 for Bearer s3cr3t-token", ["s3cr3t-token"])).toBe("401 for Bearer •••");
  });

  it("names a tile's status", () => {
    const t = (key: string) => key;
    expect(statusText({ ok: false, info: "exit 1", detail: "boom", ms: 1 }, t)).toBe("exit 1 · boom");
    expect(statusText({ ok: true, info: "", ms: 1 }, t)).toBe("actions.ok");
    expect(statusText({ ok: false, info: "blocked", ms: 1 }, t)).toBe("actions.scriptsDisabled");
    expect(statusText("running", t)).toBe("actions.running");
  });

  it("runs a written shell line through /bin/sh and a program with arguments as given", () => {
    expect(scriptCommand({ ...freshRecord("script", "s"), program: "echo hi | wc -c" })).toEqual({ program: "/bin/sh", args: ["-c", "echo hi | wc -c"] });
    expect(scriptCommand({ ...freshRecord("script", "s"), program: "/usr/bin/env", args: ["a b"] })).toEqual({ program: "/usr/bin/env", args: ["a b"] });
  });

  it("runs a tile once at a time and keeps only the running ones", () => {
    const registry = new RunRegistry();
    const first = registry.take("a");
    expect(first).not.toBeNull();
    expect(registry.take("a")).toBeNull();
    expect(registry.isLatest("a", first!)).toBe(true);
    registry.release("a");
    for (let i = 0; i < 500; ++i) {
      registry.take(`tile-${i}`);
      registry.release(`tile-${i}`);
    }
    expect(registry.size()).toBe(0);
    expect(registry.take("a")).not.toBeNull();
  });

  it("finds an agent's tile by id or a unique label", () => {
    const tiles = [
      { ...freshRecord("url", "1"), label: "Docs" },
      { ...freshRecord("url", "2"), label: " docs " },
      { ...freshRecord("url", "3"), label: "Deploy" },
    ];
    expect(findTile(tiles, "3")).toEqual({ found: tiles[2] });
    expect(findTile(tiles, "DEPLOY")).toEqual({ found: tiles[2] });
    expect(findTile(tiles, "docs")).toEqual({ ambiguous: [tiles[0], tiles[1]] });
    expect(findTile(tiles, "  ")).toEqual({ none: true });
  });
});
