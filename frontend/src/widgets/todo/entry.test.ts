import { describe, expect, it } from "vitest";
import { entryFor } from "./TodoPanel";

// 2026-03-09 is a Monday.
const MONDAY = "2026-03-09";

describe("what the input row adds", () => {
  it.each([
    ["'!' with Later chosen still lands in Urgent", "!llamar", "later", "item", { text: "llamar", tier: "today", urgent: true, kind: "item" }],
    ["a weekday added to Today gets the date", "turno jueves", "today", "item", { text: "turno jueves", tier: "later", revisitOn: "2026-03-12" }],
    ["Tomorrow dates it tomorrow", "pan", "tomorrow", "item", { tier: "later", revisitOn: "2026-03-10" }],
    ["Important keeps it today, starred", "informe", "important", "text", { tier: "today", important: true, kind: "text" }],
    ["Urgent is the now tier", "banco", "now", "item", { tier: "now" }],
  ] as const)("%s", (_name, input, destination, kind, expected) => {
    expect(entryFor(input, destination, MONDAY, kind)).toMatchObject(expected);
  });
});
