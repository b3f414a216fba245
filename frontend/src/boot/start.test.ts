import { expect, it, vi } from "vitest";

// The page's early code and the boot both start the boot's reads: the host
// is asked once, whichever comes first.

vi.mock("../host/location", async (original) => ({
  ...(await original<typeof import("../host/location")>()),
  currentLabel: () => "alarm-block",
}));

const { backEnd, routeHostHere } = await import("../shell/whole-popover.test-support");
routeHostHere();
const { startBoot } = await import("./start");
const { preloadWindowView } = await import("../views/WindowView");

it("asks for the boot bundle and an alert's live alerts once when started twice", async () => {
  backEnd.answers.set("boot_bundle", () => ({ version: "1.0.0", forceOnboarding: false, stores: {} }));
  backEnd.answers.set("alert_list", () => []);
  const early = startBoot();
  const boot = startBoot();
  expect(boot).toBe(early);
  expect(early.windowClass.route).toEqual({ kind: "alarm-block", monitor: null });
  await expect(early.bundle).resolves.toMatchObject({ version: "1.0.0" });
  await preloadWindowView(early.windowClass.route);
  expect(backEnd.callsOf("boot_bundle")).toHaveLength(1);
  expect(backEnd.callsOf("alert_list")).toHaveLength(1);
});
