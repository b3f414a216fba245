import { describe, expect, it } from "vitest";
import type { NoticeRecord } from "../../records";
import { centreRows, rowBadges, sourceName } from "./model";

const row = (over: Partial<NoticeRecord>): NoticeRecord => ({ source: "timer", title: "", body: "", via: "os", at_ms: 0, key: "k", read: false, ...over });

describe("notification centre rules", () => {
  it("lists the newest first, a tie newest recorded first", () => {
    const rows = centreRows([row({ title: "a", at_ms: 5 }), row({ title: "b", at_ms: 9 }), row({ title: "c", at_ms: 5 })]);
    expect(rows.map((r) => r.title)).toEqual(["b", "c", "a"]);
  });

  it.each([
    ["a toast", row({}), []],
    ["a missed alarm", row({ via: "alert", rung: "insist", missed: true }), ["missed"]],
    ["a muted source", row({ via: "suppressed", reason: "muted" }), ["muted"]],
    ["a suppressed notice without a reason", row({ via: "suppressed" }), ["suppressed"]],
    ["an omega alert", row({ via: "alert", rung: "omega" }), ["blocking"]],
    ["an alert two minutes past its moment", row({ via: "alert", rung: "soft", due_ms: 0, at_ms: 120_000 }), ["late"]],
    ["an alert on time", row({ via: "alert", rung: "soft", due_ms: 0, at_ms: 30_000 }), []],
  ] as const)("badges of %s", (_name, record, badges) => {
    expect(rowBadges(record)).toEqual(badges);
  });

  it.each([
    ["timer", "Timer"],
    ["agent", "Agent (MCP)"],
    ["tray", "Trovane icon"],
    ["settings", "Settings"],
    ["alarms", "Alarms"],
    ["some-plugin", "some-plugin"],
  ])("names the source %s", (source, name) => {
    const t = (key: string) =>
      ({ "settings.mcp.notifySource": "Agent (MCP)", "notifCenter.source.tray": "Trovane icon", "settings.title": "Settings" })[key] ?? key;
    expect(sourceName(source, t, (id) => (id === "alarms" ? "Alarms" : null))).toBe(name);
  });
});
