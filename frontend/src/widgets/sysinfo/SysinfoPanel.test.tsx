// @vitest-environment jsdom
import { act, useSyncExternalStore } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The host's events, the stream commands and the app config, in memory.
const world = vi.hoisted(() => {
  const handlers = new Map<string, Set<(event: { payload: unknown }) => void>>();
  let config: Record<string, unknown> = { version: 1 };
  const listeners = new Set<() => void>();
  return {
    handlers,
    calls: [] as [string, boolean][],
    main: true,
    emit(event: string, payload: unknown) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler({ payload });
    },
    reset() {
      handlers.clear();
      this.calls.length = 0;
      config = { version: 1 };
      this.main = true;
    },
    config: {
      get: () => config,
      subscribe(listener: () => void) {
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
      async mutate(change: (current: Record<string, unknown>) => Record<string, unknown>) {
        config = change(config);
        for (const listener of [...listeners]) listener();
      },
    },
  };
});

vi.mock("../../host", () => ({
  listen: async (event: string, handler: (event: { payload: unknown }) => void) => {
    if (!world.handlers.has(event)) world.handlers.set(event, new Set());
    world.handlers.get(event)!.add(handler);
    return () => void world.handlers.get(event)!.delete(handler);
  },
}));
vi.mock("../../commands/sysmon", () => ({
  SYSINFO_SAMPLE_EVENT: "sysinfo-sample",
  cpuStream: async (active: boolean) => void world.calls.push(["cpu_stream", active]),
  appsStream: async (active: boolean) => void world.calls.push(["apps_stream", active]),
}));
vi.mock("../../lib/session", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../lib/session")>()),
  isMainWindow: () => world.main,
}));
vi.mock("../../records", async () => {
  const actual = await vi.importActual<typeof import("../../records/app-config")>("../../records/app-config");
  return {
    configTempUnit: actual.configTempUnit,
    configTrayMetric: actual.configTrayMetric,
    appConfigStore: () => ({ ...world.config, use: () => useSyncExternalStore(world.config.subscribe, world.config.get) }),
  };
});
vi.mock("../../i18n", () => ({
  useI18n: () => ({ locale: "en", t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key) }),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const { default: SysinfoPanel } = await import("./SysinfoPanel");

const GIB = 1024 ** 3;
const SAMPLE = {
  cpu: [10, 30, 20],
  memUsed: 4 * GIB,
  memTotal: 16 * GIB,
  swapUsed: 0,
  swapTotal: 2 * GIB,
  vramUsed: 2 * GIB,
  vramTotal: 8 * GIB,
  gpus: [
    { name: "iGPU", util: null, memUsed: null, memTotal: null, unified: false, integrated: true, tempC: null, tempOf: null },
    { name: "Card", util: 37, memUsed: 2 * GIB, memTotal: 8 * GIB, unified: false, integrated: false, tempC: 86, tempOf: "gpu" },
  ],
  gpuHist: [37],
  cpuDetail: { perf: null, eff: null, perfCores: 0, effCores: 0, mhz: 3300, limited: true },
  apps: null,
  netDown: 10_240,
  netUp: 0,
  disks: [],
  battery: { percent: 15, plugged: false, charging: false, minutes: 95 },
};

describe("system monitor panel", () => {
  let host: HTMLDivElement;
  let root: Root;

  async function settle() {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }

  beforeEach(async () => {
    world.reset();
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root.render(<SysinfoPanel />));
    await settle();
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("streams while the popover is shown and stops when it hides", async () => {
    expect(world.calls).toEqual([["cpu_stream", true]]);
    expect(host.textContent).toContain("sysinfo.measuring");
    act(() => world.emit("popover-hidden", null));
    await settle();
    expect(world.calls.at(-1)).toEqual(["cpu_stream", false]);
    expect(world.handlers.get("sysinfo-sample")?.size ?? 0).toBe(0);
    act(() => world.emit("popover-shown", null));
    await settle();
    expect(world.calls.at(-1)).toEqual(["cpu_stream", true]);
  });

  it("shows a sample: card first with its checkboxes, danger marks and texts", async () => {
    act(() => world.emit("sysinfo-sample", SAMPLE));
    expect(host.querySelector('[data-figure="cpu"]')?.textContent).toBe("20%");
    expect(host.querySelector('[data-figure="mem"]')?.textContent).toBe("25%");
    expect([...host.querySelectorAll(".si-gpu-name")].map((node) => node.textContent)).toEqual(["Card", "iGPU"]);
    const firstCard = host.querySelector(".si-gpu-card")!;
    expect(firstCard.querySelector('[data-metric="gputemp"]')).not.toBeNull();
    expect(firstCard.querySelector('[data-metric="vram"]')).not.toBeNull();
    expect(firstCard.querySelector(".si-temp.si-danger")?.textContent).toBe("86 °C");
    expect(host.textContent).toContain("3.3 GHz");
    expect(host.textContent).toContain("10 KB/s");
    expect(host.textContent).toContain('sysinfo.battEta {"eta":"1:35"}');
    expect(host.querySelector('[data-block="battery"] .si-danger')?.textContent).toBe("15%");
    expect(host.querySelector(".si-chip.si-danger")?.textContent).toBe("sysinfo.limited");
    expect(host.textContent).toContain("sysinfo.swapIdle");
    expect(host.textContent).not.toContain("sysinfo.measuring");
  });

  it("one tray metric at a time; the checked box again turns it off", async () => {
    act(() => world.emit("sysinfo-sample", SAMPLE));
    const box = (metric: string) => host.querySelector<HTMLInputElement>(`[data-metric="${metric}"]`)!;
    await act(async () => box("cpu").click());
    expect(world.config.get().trayMetric).toBe("cpu");
    expect(box("cpu").checked).toBe(true);
    await act(async () => box("vram").click());
    expect(world.config.get().trayMetric).toBe("vram");
    expect(box("cpu").checked).toBe(false);
    await act(async () => box("vram").click());
    expect(world.config.get().trayMetric).toBe("off");
  });

  it("asks for applications only on the Apps tab, and lists them one sample later", async () => {
    const appsTab = [...host.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((tab) => tab.textContent === "sysinfo.tabApps")!;
    await act(async () => appsTab.click());
    expect(world.calls.at(-1)).toEqual(["apps_stream", true]);
    act(() => world.emit("sysinfo-sample", SAMPLE));
    expect(host.textContent).toContain("sysinfo.measuring");
    act(() => world.emit("sysinfo-sample", { ...SAMPLE, apps: [{ name: "code", procs: 3, cpu: 12.4, gpu: null, gpuMem: null }] }));
    expect(host.querySelector('[data-app="code"]')?.textContent).toBe("code ×312%");
    const systemTab = [...host.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((tab) => tab.textContent === "sysinfo.tabSystem")!;
    await act(async () => systemTab.click());
    expect(world.calls.at(-1)).toEqual(["apps_stream", false]);
  });
});
