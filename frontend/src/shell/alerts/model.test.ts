import { describe, expect, it } from "vitest";
import { alertItem } from "./alerts.test-support";
import { actionLabel, alertSurface, bannerAlerts, cardAlert, holdRemaining, omegaAlert, openMenuItems } from "./model";

const alert = alertItem;

describe("alert surfaces", () => {
  it.each([
    ["alert", { surface: "banner", monitor: null }],
    ["alert-1", { surface: "banner", monitor: 1 }],
    ["alarm-block", { surface: "card", monitor: null }],
    ["alarm-omega-0", { surface: "omega", monitor: 0 }],
    ["alert-", null],
    ["alert-x", null],
    ["alarm-blocker", null],
    ["main", null],
  ])("%s", (label, expected) => {
    expect(alertSurface(label)).toEqual(expected);
  });
});

describe("which alert each view shows", () => {
  const list = [
    alert("soft"),
    alert("insist", { sticky: true }),
    alert("card", { sticky: true, blocking: true }),
    alert("omega-old", { sticky: true, blocking: true, omega: true }),
    alert("omega", { sticky: true, blocking: true, omega: true }),
  ];

  it("banners are newest first and a clone keeps only the sticky ones", () => {
    expect(bannerAlerts(list, false).map((a) => a.id)).toEqual(["insist", "soft"]);
    expect(bannerAlerts(list, true).map((a) => a.id)).toEqual(["insist"]);
  });

  it("the card and the omega show the newest of their kind", () => {
    expect(cardAlert(list)?.id).toBe("card");
    expect(omegaAlert(list)?.id).toBe("omega");
    expect(cardAlert([alert("x")])).toBeNull();
  });
});

describe("omega hold", () => {
  it.each([
    [0, 10],
    [1, 10],
    [1000, 9],
    [9999, 1],
    [10000, 0],
    [60000, 0],
  ])("%i ms after raising leaves %i s", (elapsed, left) => {
    expect(holdRemaining({ at_ms: 5000, omega_hold_s: 10 }, 5000 + elapsed)).toBe(left);
  });
});

describe("menus and labels", () => {
  const list = [alert("a", { actions: ["snooze"], menus: [{ action: "snooze", options: ["1", "2", "3", "4"] }] })];

  it("counts the open menu's options, 0 when it is gone", () => {
    expect(openMenuItems(list, { id: "a", action: "snooze" })).toBe(4);
    expect(openMenuItems(list, { id: "b", action: "snooze" })).toBe(0);
    expect(openMenuItems(list, null)).toBe(0);
  });

  it("an action without a text shows its id", () => {
    const texts: Record<string, string> = { "alert.action.snooze": "Posponer 1 h" };
    const lookup = (key: string) => texts[key] ?? key;
    expect(actionLabel("snooze", lookup)).toBe("Posponer 1 h");
    expect(actionLabel("custom-x", lookup)).toBe("custom-x");
  });
});
