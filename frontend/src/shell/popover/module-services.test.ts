import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { dismissAlertsOf } = await import("./module-services");

describe("a stopped service's alerts", () => {
  beforeEach(() => invoke.mockReset());

  it("are dismissed with the reason disabled, and only its own", async () => {
    invoke.mockImplementation((command: string) =>
      Promise.resolve(
        command === "alert_list"
          ? [
              { id: "t1", source: "tasks" },
              { id: "a1", source: "alarms" },
              { id: "t2", source: "tasks" },
            ]
          : null,
      ),
    );
    await expect(dismissAlertsOf("tasks")).resolves.toBe(2);
    expect(invoke.mock.calls.filter(([command]) => command === "alert_dismiss")).toEqual([
      ["alert_dismiss", { id: "t1", reason: "disabled" }],
      ["alert_dismiss", { id: "t2", reason: "disabled" }],
    ]);
  });

  it("pass on a failed listing", async () => {
    invoke.mockRejectedValueOnce("Command alert_list not found");
    await expect(dismissAlertsOf("tasks")).rejects.toBe("Command alert_list not found");
  });
});
