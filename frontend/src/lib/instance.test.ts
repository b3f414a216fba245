import { describe, expect, it } from "vitest";
import { instanceKey, instanceWindowLabel, parseInstanceWindowLabel } from "./instance";

describe("instance window labels", () => {
  it.each([
    { label: "winst-tasks_2Ea_20b", expected: { id: "tasks", instance: "a b" } },
    { label: "winst-notes_2Ea_2Eb_2520c", expected: { id: "notes", instance: "a.b c" } },
    { label: "winst-notes_2E_C3_B1", expected: { id: "notes", instance: "ñ" } },
    { label: "winst-tasks.a", expected: null }, // an unescaped "."
    { label: "winst-tasks_2Ea_2", expected: null }, // a cut escape
    { label: "winst-tasks_2E", expected: null }, // no instance
    { label: "winst-_2Ea", expected: null }, // no id
    { label: "winst-tasks", expected: null }, // no "." at all
    { label: "winst-tasks_2Ea_4G", expected: null }, // not hexadecimal
    { label: "winst-tasks_2Ea_2e", expected: null }, // lower-case hexadecimal
    { label: "winst-tasks_2E_FF", expected: null }, // not UTF-8
    { label: "winst-tasks_2E_25zz", expected: null }, // the instance does not percent-decode
    { label: "widget-tasks", expected: null },
  ])("$label parses to $expected", ({ label, expected }) => {
    expect(parseInstanceWindowLabel(label)).toEqual(expected);
  });

  it.each([
    { id: "notes", instance: "a.b c", key: "notes.a.b%20c" },
    { id: "tasks", instance: "día_1/ü", key: "tasks.d%C3%ADa_1%2F%C3%BC" },
  ])("$id/$instance has the key $key and its label parses back", ({ id, instance, key }) => {
    expect(instanceKey(id, instance)).toBe(key);
    const label = instanceWindowLabel(id, instance);
    expect(label).toMatch(/^winst-[A-Za-z0-9_-]+$/);
    expect(parseInstanceWindowLabel(label)).toEqual({ id, instance });
  });
});
