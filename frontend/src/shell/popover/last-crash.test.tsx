// @vitest-environment jsdom
import { act, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LastCrashInput } from "./last-crash";

// The back end hands the report out once and answers null afterwards.
type Report = { message: string; whenMs: number; duringShutdown: boolean };
let pending: Report | null = null;
const takeLastCrash = vi.fn(() => {
  const report = pending;
  pending = null;
  return Promise.resolve(report);
});
let windowAnswer: () => Promise<void> = () => Promise.resolve();
const openCrashWindow = vi.fn((_report: Report, _title: string, _theme?: string) => windowAnswer());
vi.mock("../../commands/shell", () => ({
  takeLastCrash: () => takeLastCrash(),
  openCrashWindow: (report: Report, title: string, theme?: string) => openCrashWindow(report, title, theme),
}));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const t = (key: string) => key;
let root: ReturnType<typeof createRoot> | null = null;
let container: HTMLElement;

beforeEach(() => {
  pending = { message: "boom", whenMs: 0, duringShutdown: false };
  takeLastCrash.mockClear();
  openCrashWindow.mockClear();
  windowAnswer = () => Promise.resolve();
  // The page asks once: each case is a fresh page.
  vi.resetModules();
  container = document.createElement("div");
  root = createRoot(container);
});
afterEach(async () => {
  await act(async () => root?.unmount());
});

// Mounts the notice as the shell draws it; `render(input)` draws it again.
async function mount(input: Omit<LastCrashInput, "t">) {
  const { useLastCrash } = await import("./last-crash");
  function Notice(props: Omit<LastCrashInput, "t">) {
    const [report, dismiss] = useLastCrash({ t, ...props });
    return report ? (
      <button type="button" onClick={dismiss}>
        {report.message}
      </button>
    ) : null;
  }
  const render = (next: Omit<LastCrashInput, "t">) => act(async () => root!.render(<StrictMode>{<Notice {...next} />}</StrictMode>));
  await render(input);
  return render;
}

describe("the previous session's crash notice", () => {
  it("keeps the previous session's crash through a second run of the effect, until dismissed", async () => {
    await mount({ theme: "light", layoutKnown: true, docked: false });
    expect(container.textContent).toBe("boom");
    expect(takeLastCrash).toHaveBeenCalledTimes(1);
    await act(async () => container.querySelector("button")!.click());
    expect(container.textContent).toBe("");
    expect(openCrashWindow).not.toHaveBeenCalled();
  });

  it.each([
    ["the window opens", () => Promise.resolve()],
    ["the window fails to open", () => Promise.reject(new Error("no display"))],
  ])("docked, it opens the crash window instead and shows nothing when %s", async (_name, answer) => {
    windowAnswer = answer;
    const render = await mount({ theme: "dark", layoutKnown: true, docked: true });
    expect(container.textContent).toBe("");
    expect(openCrashWindow.mock.calls).toEqual([[{ message: "boom", whenMs: 0, duringShutdown: false }, "crash.title — Quorvantel Trovane", "dark"]]);
    // Answered, the notice is forgotten: undocking does not bring the card back.
    await render({ theme: "dark", layoutKnown: true, docked: false });
    expect(container.textContent).toBe("");
  });

  it("waits for the restored layout, and names a crash while closing in the window's title", async () => {
    pending = { message: "late", whenMs: 0, duringShutdown: true };
    const render = await mount({ theme: "light", layoutKnown: false, docked: false });
    expect(container.textContent).toBe("");
    await render({ theme: "light", layoutKnown: true, docked: true });
    expect(container.textContent).toBe("");
    expect(openCrashWindow.mock.calls.map((call) => call.slice(1))).toEqual([["crash.titleShutdown — Quorvantel Trovane", "light"]]);
  });
});
