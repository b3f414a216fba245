// @vitest-environment jsdom
import { act, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppConfig, DeviceRecord } from "../../records";

const calls: string[] = [];
const record = (name: string) => () => {
  calls.push(name);
  return Promise.resolve();
};
vi.mock("../../commands/windows", () => ({
  dockRightEdge: record("dock_right_edge"),
  prewarmRailMenu: record("prewarm_rail_menu"),
  setDockBody: record("set_dock_body"),
  setDockCollapsed: record("set_dock_collapsed"),
  setDocked: record("set_docked"),
  setPinned: record("set_pinned"),
  undockPopover: record("undock_popover"),
}));
const saved: object[] = [];
vi.mock("../../records", async (original) => ({
  ...(await original<typeof import("../../records")>()),
  deviceStore: () => ({ mutate: (change: (current: object) => object) => Promise.resolve(void saved.push(change({}))) }),
}));

const { usePanelMode } = await import("./panel-mode");
type PanelModeState = import("./panel-mode").PanelModeState;

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Every layout the panel committed, with whether the rails' code was there.
const commits: string[] = [];
let latest: PanelModeState | null = null;

function Panel({ device }: { device: DeviceRecord }) {
  const panel = usePanelMode({ device, config: {} as AppConfig, ready: true, bodyShown: false, pinned: false });
  useEffect(() => {
    latest = panel;
    commits.push(`${panel.mode}${panel.rails === null ? "" : "+rails"}`);
  });
  return null;
}

let root: ReturnType<typeof createRoot> | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  commits.length = 0;
  calls.length = 0;
  saved.length = 0;
});

// Until the panel has taken `mode`; the rails' chunk may take a while to come.
async function settle(mode: string): Promise<void> {
  for (let round = 0; round < 300 && latest?.mode !== mode; round += 1) {
    await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}

// The rails' code stays loaded once it has come, so the first case is the
// one that waits for it.
describe("the panel's layout and the rails' code", () => {
  it.each([
    { saved: { compactRail: true }, mode: "compact-rail", backEnd: ["set_dock_collapsed"] },
    { saved: { rightEdge: true }, mode: "right-edge", backEnd: ["set_dock_collapsed", "set_docked"] },
  ])("a saved $mode layout is taken once the rails have arrived, never before", async ({ saved: flags, mode, backEnd }) => {
    root = createRoot(document.createElement("div"));
    await act(async () => root!.render(<Panel device={flags as DeviceRecord} />));
    await settle(mode);
    expect(latest?.mode).toBe(mode);
    // No layout other than the normal one is drawn without its rail.
    expect(commits.filter((commit) => !commit.startsWith("normal") && !commit.endsWith("+rails"))).toEqual([]);
    expect(calls.slice(0, backEnd.length)).toEqual(backEnd);
    // The restored layout is not overwritten by the normal one meanwhile.
    for (const flags of saved) expect(flags).toMatchObject({ compactRail: mode === "compact-rail", rightEdge: mode === "right-edge" });
    expect(calls).not.toContain("undock_popover");
  });

  it("restores a normal layout read before the first render in that render, and tells the back end", async () => {
    root = createRoot(document.createElement("div"));
    await act(async () => root!.render(<Panel device={{ rightEdgeCollapsed: true } as DeviceRecord} />));
    // One commit: no second pass of the whole panel to restore what the first could draw.
    expect(commits).toEqual(["normal+rails"]);
    expect(latest).toMatchObject({ mode: "normal", restored: true, collapsed: true });
    expect(calls).toEqual(["set_dock_collapsed"]);
  });

  it("switches from the normal layout to a rail only with the rail's code", async () => {
    root = createRoot(document.createElement("div"));
    await act(async () => root!.render(<Panel device={{} as DeviceRecord} />));
    expect(latest?.mode).toBe("normal");
    await act(async () => latest!.setMode("compact-rail"));
    await settle("compact-rail");
    expect(latest?.mode).toBe("compact-rail");
    expect(commits.filter((commit) => !commit.startsWith("normal") && !commit.endsWith("+rails"))).toEqual([]);
  });
});
