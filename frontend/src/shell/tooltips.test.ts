// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installTooltips, TOOLTIP_DELAY_MS, type Tooltips } from "./tooltips";

let tooltips: Tooltips;
let button: HTMLButtonElement;

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<button type="button" title="Pin the panel"><svg></svg></button><span>elsewhere</span>';
  button = document.querySelector("button")!;
  tooltips = installTooltips(document);
});

afterEach(() => {
  tooltips.dispose();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

const pointer = (type: string, target: Element, relatedTarget: Element | null = null) =>
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, relatedTarget }));

function openOverlay(role: "menu" | "dialog"): void {
  const overlay = document.createElement("div");
  overlay.innerHTML = `<div role="${role}"><button type="button">item</button></div>`;
  document.body.append(overlay);
}

describe("tooltips", () => {
  it("shows the title after the delay instead of the web view, and gives it back on leaving", () => {
    pointer("pointerover", button.querySelector("svg")!);
    expect(button.hasAttribute("title")).toBe(false);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS - 1);
    expect(tooltips.shown()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(tooltips.shown()?.textContent).toBe("Pin the panel");
    expect(document.querySelectorAll('[role="tooltip"]')).toHaveLength(1);

    pointer("pointerout", button, document.querySelector("span"));
    expect(tooltips.shown()).toBeNull();
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
    expect(button.getAttribute("title")).toBe("Pin the panel");
  });

  it.each(["menu", "dialog"] as const)("hides when a %s opens over it", async (role) => {
    pointer("pointerover", button);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tooltips.shown()).not.toBeNull();
    openOverlay(role);
    await Promise.resolve();
    expect(tooltips.shown()).toBeNull();
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
  });

  it("never shows when a menu opens before the delay is over", async () => {
    pointer("pointerover", button);
    openOverlay("menu");
    await Promise.resolve();
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS * 2);
    expect(tooltips.shown()).toBeNull();
  });

  it("hides on a click or a key", () => {
    for (const dismiss of [() => pointer("pointerdown", button), () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }))]) {
      pointer("pointerover", button);
      vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
      expect(tooltips.shown()).not.toBeNull();
      dismiss();
      expect(tooltips.shown()).toBeNull();
      pointer("pointerout", button, document.querySelector("span"));
    }
  });
});
