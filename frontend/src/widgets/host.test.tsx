// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";
import { LazyBoundary, WidgetErrorBoundary } from "./host";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let failing = false;
function Body() {
  if (failing) throw new Error("boom");
  return <p>fine</p>;
}

describe("widget error boundary", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("offers copy and retry after one crash, then the loop text and the disable button", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const container = document.createElement("div");
    document.body.append(container);
    const onCrash = vi.fn();
    const refreshData = vi.fn();
    const onCopy = vi.fn(async (_text: string) => true);
    failing = true;
    const root = createRoot(container);
    await act(async () =>
      root.render(
        <WidgetErrorBoundary widgetId="todo" onCrash={onCrash} refreshData={refreshData} onCopy={onCopy} onDisable={() => {}}>
          <Body />
        </WidgetErrorBoundary>,
      ),
    );
    const row = () => container.querySelector('[role="alert"]');
    expect(row()?.textContent).toContain("⚠️ boom");
    expect(row()?.textContent).not.toContain("This widget keeps crashing.");
    expect(container.querySelectorAll("button")).toHaveLength(2);
    expect(onCrash.mock.calls[0]![0]).toMatch(/^todo: Error: boom/);

    await act(async () => (container.querySelector('button[title="Copy error"]') as HTMLButtonElement).click());
    expect(onCopy.mock.calls[0]![0]).toMatch(/^widget: todo\nboom\n\nError: boom/);

    await act(async () => (container.querySelector('button[title="Reload"]') as HTMLButtonElement).click());
    expect(refreshData).toHaveBeenCalledTimes(1);
    expect(row()?.textContent).toContain("This widget keeps crashing.");
    expect(container.querySelector("button:last-child")?.textContent).toBe("Turn off");

    failing = false;
    await act(async () => (container.querySelector('button[title="Reload"]') as HTMLButtonElement).click());
    expect(container.textContent).toBe("fine");
    await act(async () => root.unmount());
  });
});

describe("lazy boundary", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  const never = new Promise<never>(() => undefined);
  function Suspended(): ReactNode {
    throw never;
  }

  it.each([
    ["no fallback", undefined, '<div class="widget-loading" aria-hidden="true"></div>'],
    ["fallback null", null, ""],
    ["its own fallback", <i key="own">…</i>, "<i>…</i>"],
  ])("while its body loads, with %s, shows what it was given", async (_name, fallback, shown) => {
    const container = document.createElement("div");
    document.body.append(container);
    const root = createRoot(container);
    const props = fallback === undefined ? {} : { fallback };
    await act(async () =>
      root.render(
        <LazyBoundary widgetId="todo" {...props}>
          <Suspended />
        </LazyBoundary>,
      ),
    );
    expect(container.innerHTML).toBe(shown);
    await act(async () => root.unmount());
  });
});
