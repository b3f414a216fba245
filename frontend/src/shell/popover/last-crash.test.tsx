// @vitest-environment jsdom
import { act, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";

// The back end hands the report out once and answers null afterwards.
let pending: { message: string; whenMs: number; duringShutdown: boolean } | null = { message: "boom", whenMs: 0, duringShutdown: false };
const takeLastCrash = vi.fn(() => {
  const report = pending;
  pending = null;
  return Promise.resolve(report);
});
vi.mock("../../commands/shell", () => ({ takeLastCrash: () => takeLastCrash() }));

const { useLastCrash } = await import("./last-crash");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Notice() {
  const [report, dismiss] = useLastCrash();
  return report ? (
    <button type="button" onClick={dismiss}>
      {report.message}
    </button>
  ) : null;
}

it("keeps the previous session's crash through a second run of the effect, until dismissed", async () => {
  const container = document.createElement("div");
  const root = createRoot(container);
  await act(async () => root.render(<StrictMode>{<Notice />}</StrictMode>));
  expect(container.textContent).toBe("boom");
  expect(takeLastCrash).toHaveBeenCalledTimes(1);
  await act(async () => container.querySelector("button")!.click());
  expect(container.textContent).toBe("");
  await act(async () => root.unmount());
});
