// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TOUR_STEPS } from "../tour/model";

vi.mock("../../i18n", () => ({ useI18n: () => ({ t: (key: string) => key }) }));

const { SearchBar } = await import("./SearchBar");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

describe("the search bar", () => {
  it("is the anchor of the tour's search step and opens the palette with what is typed", async () => {
    const opened: string[] = [];
    const host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root!.render(<SearchBar onOpen={(query) => opened.push(query)} />));
    const bar = document.querySelector<HTMLElement>("[data-search-bar]")!;
    const anchor = TOUR_STEPS.find((step) => step.id === "palette")!.anchor;
    expect(document.querySelector(`[data-tour-id="${anchor}"]`)).toBe(bar);
    await act(async () => bar.dispatchEvent(new KeyboardEvent("keydown", { key: "j", bubbles: true, cancelable: true })));
    await act(async () => bar.click());
    expect(opened).toEqual(["j", ""]);
  });
});
