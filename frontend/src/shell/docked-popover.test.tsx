// @vitest-environment jsdom
import { afterAll, beforeAll, expect, it, vi } from "vitest";

// The whole popover in the docked layout, over a back end in memory.

// The usage count and telemetry's timers, which would fire after the page's
// environment is gone, are left out.
vi.mock("../usage", async (original) => ({
  ...(await original<typeof import("../usage")>()),
  startPopoverUsage: () => undefined,
}));

const { backEnd, routeHostHere } = await import("./whole-popover.test-support");
routeHostHere();
const page = await import("./popover-page.test-support");

vi.setConfig({ testTimeout: 60_000 });

let view: HTMLElement;
beforeAll(async () => {
  backEnd.answers.set("open_rail_menu", () => 7);
  view = await page.mountPopover({ device: { rightEdge: true } });
  await page.until(() => view.querySelector(".dock-layout") !== null, "the docked rail drew");
});
afterAll(page.unmountPopover);

it("gives the docked rail its search button and opens its menus in their own window while no tab is open", async () => {
  expect(view.querySelector(".dock-layout [data-rail-action='search']")).not.toBeNull();
  await page.click(view.querySelector(".dock-layout [data-rail-action='more']"));
  await page.until(() => backEnd.callsOf("open_rail_menu").length === 1, "open_rail_menu called");
  expect(page.openMenu()).toBeNull();
});

it("widens the docked rail for the about sheet, which does not open inside the rail", async () => {
  const before = backEnd.callsOf("set_dock_body").length;
  await page.hostEvent("open-about");
  await page.until(
    () =>
      backEnd
        .callsOf("set_dock_body")
        .slice(before)
        .some((call) => call.args.shown === true),
    "set_dock_body(true) after open-about",
  );
});
