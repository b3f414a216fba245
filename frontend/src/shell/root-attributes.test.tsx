// @vitest-environment jsdom
import { act, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { AppConfig } from "../records/app-config";

// The root's theme and surface are in place when the views' effects measure
// the page: written after a measurement, each makes the browser work out
// every style again before the frame is painted. (The zoom follows the same
// rule; jsdom keeps no zoom to read back.)

vi.mock("../commands/windows", () => ({ setSurface: () => Promise.resolve(), surfaceFrostAvailable: () => Promise.resolve(true) }));
vi.mock("../host", () => ({ currentWindow: () => ({ setTheme: () => Promise.resolve() }) }));
const { useThemeAttribute } = await import("./theme");
const { useInterfaceZoom, usePanelSurface } = await import("./appearance");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Seen = { theme?: string; surface?: string };

// A view deep in the panel measuring in its effect, as the tab bar does.
function Measure({ seen }: { seen: Seen[] }) {
  useEffect(() => {
    const root = document.documentElement;
    seen.push({ theme: root.dataset.theme, surface: root.dataset.surface });
  }, [seen]);
  return null;
}

function Panel({ config, seen }: { config: AppConfig; seen: Seen[] }) {
  useThemeAttribute(config.theme);
  usePanelSurface(config);
  useInterfaceZoom(config);
  return <Measure seen={seen} />;
}

describe("the root's appearance", () => {
  it("is written before the views' effects run", async () => {
    const seen: Seen[] = [];
    const root = createRoot(document.createElement("div"));
    await act(async () => root.render(<Panel config={{ version: 1, theme: "dark", surface: "glass", uiScale: 1.25 } as AppConfig} seen={seen} />));
    expect(seen).toEqual([{ theme: "dark", surface: "glass" }]);
    await act(async () => root.unmount());
  });
});
