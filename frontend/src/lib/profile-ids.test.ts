import { describe, expect, it } from "vitest";
import { checkProfileName, isWellFormedProfileId, newProfileId, shownProfileName, type ProfileEntry } from "./profile-ids";

const profiles: ProfileEntry[] = [
  { id: "default", name: "Default" },
  { id: "p-abc123", name: "work" },
];

describe("profile ids", () => {
  it.each([
    ["default", true],
    ["p-abc123", true],
    ["p-000000", true],
    ["P-ABC123", false],
    ["p-abc12", false],
    ["p-abc1234", false],
    ["p-abc_12", false],
    ["p-../..", false],
    ["", false],
    [" default", false],
  ])("%j well formed: %s", (id, expected) => {
    expect(isWellFormedProfileId(id)).toBe(expected);
  });

  it("draws six characters of the alphabet after p-", () => {
    const draws = [0, 0.999, 0.5, 0.1, 0.72, 0.3];
    let next = 0;
    const id = newProfileId(new Set(), () => draws[next++ % draws.length] ?? 0, 0);
    expect(id).toBe("p-a9sdzk");
    expect(isWellFormedProfileId(id)).toBe(true);
  });

  it("draws again on a collision", () => {
    let call = 0;
    const id = newProfileId(new Set(["p-aaaaaa"]), () => (call++ < 6 ? 0 : 0.999), 0);
    expect(id).toBe("p-999999");
  });

  it("falls back to the time after 100 collisions, still well formed", () => {
    const now = 1_700_000_000_123;
    const id = newProfileId(new Set(["p-aaaaaa"]), () => 0, now);
    expect(id).toBe(`p-${now.toString(36).slice(-6)}`);
    expect(isWellFormedProfileId(id)).toBe(true);
  });
});

describe("profile names", () => {
  it.each([
    { name: "  Work ", exceptId: undefined, expected: { error: "duplicate" } },
    { name: "  Home ", exceptId: undefined, expected: { name: "Home" } },
    { name: "   ", exceptId: undefined, expected: { error: "empty" } },
    { name: "WORK", exceptId: "p-abc123", expected: { name: "WORK" } },
    { name: "default", exceptId: "p-abc123", expected: { error: "duplicate" } },
  ])("$name (renaming $exceptId) gives $expected", ({ name, exceptId, expected }) => {
    expect(checkProfileName(name, profiles, exceptId)).toEqual(expected);
  });

  it.each([
    [{ id: "default", name: "Default" }, "Personal"],
    [{ id: "default", name: "Casa" }, "Casa"],
    [{ id: "p-abc123", name: "Default" }, "Default"],
  ])("%j shows as %s", (profile, shown) => {
    expect(shownProfileName(profile, "Personal")).toBe(shown);
  });
});
