// @vitest-environment jsdom
import { afterAll, describe, expect, it, vi } from "vitest";

// The popover's first render, over the back end in memory: it draws the
// tab the device record remembers, rather than a default tab that a second
// pass then replaces (the page's first frame would wait for that pass).

const drawn = vi.hoisted(() => [] as (string | null)[]);
vi.mock("../../usage", async (original) => ({
  ...(await original<typeof import("../../usage")>()),
  startPopoverUsage: () => undefined,
}));
// The tab each render of the panel draws.
vi.mock("../../widgets/layout", async (original) => {
  const real = await original<typeof import("../../widgets/layout")>();
  return {
    ...real,
    activeTabOf: (...args: Parameters<typeof real.activeTabOf>) => {
      const tab = real.activeTabOf(...args);
      drawn.push(tab);
      return tab;
    },
  };
});

const { routeHostHere } = await import("../whole-popover.test-support");
routeHostHere();
const page = await import("../popover-page.test-support");

afterAll(page.unmountPopover);

describe("the popover's first render", () => {
  it("draws the tab last shown, never another tab before it", async () => {
    const view = await page.mountPopover({ device: { lastActiveTab: "focus", activeSpace: "Productivity" } });
    expect(view.querySelector('.tabs [role="tab"][aria-selected="true"]')?.closest("[data-tab]")?.getAttribute("data-tab")).toBe("focus");
    expect(drawn.length).toBeGreaterThan(0);
    expect(new Set(drawn)).toEqual(new Set(["focus"]));
  });
});
