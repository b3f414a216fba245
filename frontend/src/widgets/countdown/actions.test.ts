import { beforeEach, describe, expect, it, vi } from "vitest";

const NOW = Date.UTC(2026, 0, 31, 9, 0, 0);
const { opened } = vi.hoisted(() => ({ opened: [] as Record<string, unknown>[] }));

vi.mock("../../lib/clock", () => ({ clock: () => ({ now: () => NOW }) }));
vi.mock("../../commands/widgets", () => ({
  FLOAT_CORNERS: ["tr", "tl", "br", "bl"],
  openFloat: (args: Record<string, unknown>) => (
    opened.push(args),
    Promise.resolve({ label: "float-countdown:1", moduleId: "countdown", id: "1", payload: args.payload, corner: args.corner ?? "tr" })
  ),
}));

const { agentActions } = await import("./actions");
const open = (input: Record<string, unknown>) => agentActions.find((action) => action.name === "countdown_open_float")!.handler(input);

beforeEach(() => void (opened.length = 0));

describe("the countdown's assistant action", () => {
  it("opens a float in the corner it is given, restored without the focus, sized for its view", async () => {
    const answer = await open({ minutes: 10, label: " Tea ", view: "ring", notify: true, corner: "bl" });
    expect(opened).toEqual([
      {
        moduleId: "countdown",
        payload: { target: NOW + 600_000, createdAt: NOW, view: "ring", label: "Tea", notify: true },
        title: "Tea",
        corner: "bl",
        width: 190,
        height: 168,
        restore: true,
      },
    ]);
    expect(answer).toEqual({ float: expect.objectContaining({ label: "float-countdown:1", corner: "bl" }) });
  });

  it("takes an instant as ISO text or Unix ms, with the default view and corner", async () => {
    await open({ at: "2026-01-31T10:00:00.000Z" });
    await open({ at: NOW + 1 });
    expect(opened.map((args) => [args.payload, args.corner, args.width, "title" in args])).toEqual([
      [{ target: NOW + 3_600_000, createdAt: NOW, view: "digits" }, "tr", 210, false],
      [{ target: NOW + 1, createdAt: NOW, view: "digits" }, "tr", 210, false],
    ]);
  });

  it.each([
    [{ minutes: 0 }, "not in the future"],
    [{ at: NOW }, "not in the future"],
    [{ at: "2026-01-31T08:59:00Z" }, "not in the future"],
    [{}, "exactly one of"],
    [{ minutes: 5, at: NOW + 60_000 }, "exactly one of"],
    [{ at: "tomorrow-ish" }, "'at' must be"],
    [{ minutes: "soon" }, "'minutes' must be"],
    [{ minutes: 5, view: "pie" }, "'view' must be one of"],
    [{ minutes: 5, corner: "middle" }, "'corner' must be one of"],
  ])("refuses %j and opens nothing", async (input, message) => {
    await expect(open(input)).rejects.toThrow(message);
    expect(opened).toEqual([]);
  });
});
