// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";

const events: string[] = [];
vi.mock("../../i18n", () => ({ useI18n: () => ({ t: (key: string) => key }) }));
vi.mock("../../ui", () => ({ pageZoom: () => 1 }));
vi.mock("../../usage", () => ({ logEvent: (name: string, data?: unknown) => events.push(data === undefined ? name : `${name} ${JSON.stringify(data)}`) }));

const { Tour } = await import("./Tour");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
  events.length = 0;
});

async function mount(anchors: string[]) {
  for (const anchor of anchors) {
    const element = document.createElement("div");
    element.dataset.tourId = anchor;
    document.body.append(element);
  }
  const container = document.createElement("div");
  document.body.append(container);
  const onClose = vi.fn();
  root = createRoot(container);
  await act(async () => root!.render(<Tour onClose={onClose} />));
  const step = () => container.querySelector(".tour")?.getAttribute("data-tour-step") ?? null;
  const next = () => act(async () => container.querySelector<HTMLButtonElement>("[data-tour-next]")!.click());
  return { container, onClose, step, next };
}

it("without a widget in the tab skips the configuration step and shows three dots", async () => {
  const { container, onClose, step, next } = await mount(["tabs", "catalog", "search"]);
  expect(container.querySelectorAll(".tour-dot")).toHaveLength(3);
  const seen = [step()];
  await next();
  seen.push(step());
  await next();
  seen.push(step());
  expect(container.querySelector("[data-tour-next]")!.textContent).toBe("tour.done");
  await next();
  expect(seen).toEqual(["tabs", "catalog", "palette"]);
  expect(onClose).toHaveBeenCalledWith({ outcome: "completed", step: 3 });
  expect(events).toEqual(["tour_started", 'tour_step {"n":1}', 'tour_step {"n":2}', 'tour_step {"n":3}', "tour_completed"]);
});

it("Escape skips the tour at the step reached", async () => {
  const { onClose, next } = await mount(["tabs", "catalog"]);
  await next();
  await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
  expect(onClose).toHaveBeenCalledWith({ outcome: "skipped", step: 2 });
  expect(events.at(-1)).toBe('tour_skipped {"atStep":2}');
});

it("ends at once as completed when no anchor is on the page", async () => {
  const { onClose } = await mount([]);
  expect(onClose).toHaveBeenCalledWith({ outcome: "completed", step: 0 });
});
