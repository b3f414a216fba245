// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AlertItem } from "../commands/alerts";

const invoke = vi.fn((..._args: unknown[]): Promise<unknown> => Promise.resolve(null));
vi.mock("../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));
vi.mock("../host/events", () => ({ listen: () => Promise.resolve(() => Promise.resolve()) }));
vi.mock("../i18n", async (original) => ({
  ...(await original<typeof import("../i18n")>()),
  useI18n: () => ({ t: (key: string) => key }),
}));

const { preloadWindowView, WindowView } = await import("./WindowView");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const due = { id: "wake", source: "alarms", body: "Reunión", blocking: true, at_ms: 0, actions: [], menus: [] } as unknown as AlertItem;
let root: ReturnType<typeof createRoot> | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

describe("window views", () => {
  it("an_alarm_card_window_shows_its_card_in_the_first_render_after_its_preload", async () => {
    invoke.mockImplementation((...args: unknown[]) => Promise.resolve(args[0] === "alert_list" ? [due] : null));
    await preloadWindowView({ kind: "alarm-block", monitor: null });
    const container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    // No promise may settle in between: what the first commit shows is what paints first.
    act(() => root!.render(<WindowView route={{ kind: "alarm-block", monitor: null }} />));
    expect(container.querySelector('[data-alert-view="card"] [data-alert-id="wake"]')).not.toBeNull();
  });

  it("the popover's preload brings the registry's icons, which its first frame draws", async () => {
    vi.resetModules();
    const icons = await import("../widgets/icons");
    const fresh = await import("./WindowView");
    expect(icons.iconsLoaded()).toBe(false);
    await fresh.preloadWindowView({ kind: "popover" });
    expect(icons.iconsLoaded()).toBe(true);
  });
});
