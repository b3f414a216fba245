import { describe, expect, it } from "vitest";
import { classifyWindow, type WindowRoute } from "./classify";

describe("classifyWindow", () => {
  it.each<{ label: string; route: WindowRoute; privateSession?: boolean }>([
    { label: "main", route: { kind: "popover" } },
    { label: "something-else", route: { kind: "popover" } },
    { label: "overlay-clock", route: { kind: "overlay", id: "clock" } },
    { label: "private-notes", route: { kind: "private", id: "notes" }, privateSession: true },
    { label: "private-", route: { kind: "popover" }, privateSession: true },
    { label: "detached-tasks", route: { kind: "detached", id: "tasks" } },
    { label: "detached-", route: { kind: "popover" } },
    { label: "winst-tasks_2Ea_20b", route: { kind: "instance", id: "tasks", instance: "a b" } },
    { label: "winst-tasks.a", route: { kind: "popover" } },
    { label: "winst-tasks_2Ea_2", route: { kind: "popover" } },
    { label: "winst-tasks_2E", route: { kind: "popover" } },
    { label: "widget-tasks", route: { kind: "widget", id: "tasks" } },
    { label: "widget-", route: { kind: "popover" } },
    { label: "widget-private-x", route: { kind: "widget", id: "private-x" } },
    { label: "sticky-note-t1", route: { kind: "sticky-note", tab: "t1" } },
    { label: "sticky-note-", route: { kind: "popover" } },
    { label: "float-countdown:ab12", route: { kind: "float", moduleId: "countdown", floatId: "ab12" }, privateSession: true },
    { label: "float-Count:ab12", route: { kind: "popover" } },
    { label: "float-:x", route: { kind: "popover" } },
    { label: "float-countdown:AB", route: { kind: "popover" } },
    { label: "float-countdown:a:b", route: { kind: "popover" } },
    { label: `float-${"m".repeat(65)}:a`, route: { kind: "popover" } },
    { label: `float-x:${"a".repeat(33)}`, route: { kind: "popover" } },
    { label: "settings", route: { kind: "settings" } },
    { label: "catalog", route: { kind: "catalog" } },
    { label: "alert", route: { kind: "alert", monitor: null } },
    { label: "alert-2", route: { kind: "alert", monitor: 2 } },
    { label: "alert-x", route: { kind: "popover" } },
    { label: "alert-", route: { kind: "popover" } },
    { label: "alarm-block", route: { kind: "alarm-block", monitor: null } },
    { label: "alarm-block-10", route: { kind: "alarm-block", monitor: 10 } },
    { label: "alarm-omega-1", route: { kind: "alarm-omega", monitor: 1 } },
    { label: "alarm-omega-1a", route: { kind: "popover" } },
    { label: "crash", route: { kind: "crash" } },
    { label: "rail-menu", route: { kind: "rail-menu" } },
    { label: "crash-2", route: { kind: "popover" } },
  ])("$label → $route.kind", ({ label, route, privateSession = false }) => {
    const result = classifyWindow(label);
    expect(result.route).toEqual(route);
    expect(result.privateSession).toBe(privateSession);
  });

  it.each([
    { label: "alert-1", light: true, plugins: false, main: false },
    { label: "alarm-block", light: true, plugins: false, main: false },
    { label: "alarm-omega", light: true, plugins: false, main: false },
    { label: "crash", light: true, plugins: false, main: false },
    { label: "rail-menu", light: true, plugins: false, main: false },
    { label: "sticky-note-t1", light: false, plugins: false, main: false },
    { label: "float-notes:a1", light: false, plugins: true, main: false },
    { label: "widget-tasks", light: false, plugins: true, main: false },
    { label: "main", light: false, plugins: true, main: true },
    { label: "unknown", light: false, plugins: true, main: true },
  ])("$label: light $light, plugins $plugins, main $main", ({ label, light, plugins, main }) => {
    const result = classifyWindow(label);
    expect([result.light, result.plugins, result.main]).toEqual([light, plugins, main]);
  });
});
