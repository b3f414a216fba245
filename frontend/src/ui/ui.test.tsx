// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { edgesOf } from "./index";
import { TabStrip } from "./tab-strip";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function mount(node: React.ReactNode): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.append(container);
  await act(async () => createRoot(container).render(node));
  return container;
}

describe("in-widget tab strip", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("renders nothing for a single tab", async () => {
    const container = await mount(<TabStrip tabs={[{ id: "a", label: "A" }]} active="a" onChange={() => {}} />);
    expect(container.innerHTML).toBe("");
  });

  it("selects the active tab, reaches only it with Tab and moves with the arrows", async () => {
    const onChange = vi.fn();
    const container = await mount(
      <TabStrip
        tabs={[
          { id: "a", label: "A", count: 0 },
          { id: "b", label: "B", count: 3 },
          { id: "c", label: "C" },
        ]}
        active="b"
        onChange={onChange}
      />,
    );
    const tabs = [...container.querySelectorAll<HTMLButtonElement>('[role="tab"]')];
    expect(tabs.map((tab) => [tab.getAttribute("aria-selected"), tab.tabIndex, tab.title])).toEqual([
      ["false", -1, "A"],
      ["true", 0, "B"],
      ["false", -1, "C"],
    ]);
    expect(container.querySelectorAll(".count")).toHaveLength(1);
    tabs[1]!.focus();
    await act(async () => tabs[1]!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    expect(document.activeElement).toBe(tabs[2]);
    await act(async () => tabs[2]!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    expect(document.activeElement).toBe(tabs[0]);
    await act(async () => tabs[0]!.click());
    expect(onChange).toHaveBeenCalledWith("a");
  });
});

describe("edge scroll", () => {
  it.each([
    [
      { scrollLeft: 0, scrollWidth: 300, clientWidth: 300 },
      { left: false, right: false },
    ],
    [
      { scrollLeft: 1, scrollWidth: 300, clientWidth: 200 },
      { left: false, right: true },
    ],
    [
      { scrollLeft: 50, scrollWidth: 300, clientWidth: 200 },
      { left: true, right: true },
    ],
    [
      { scrollLeft: 99, scrollWidth: 300, clientWidth: 200 },
      { left: true, right: false },
    ],
  ])("%j", (strip, edges) => {
    expect(edgesOf(strip)).toEqual(edges);
  });
});
