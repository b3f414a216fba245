// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";

const openLogDir = vi.fn((): Promise<void> => Promise.reject("gio: file:///home/ana/.local/share/trovane/logs: Failed to find default application"));
vi.mock("../../commands/shell", () => ({ openLink: () => Promise.resolve(), openLogDir: () => openLogDir(), readRecentLogs: () => Promise.resolve("") }));
vi.mock("../clipboard", () => ({ versionOnce: () => Promise.resolve("1.2.0"), writeClipboard: () => Promise.resolve(true) }));
vi.mock("../updater/UpdateViews", () => ({ UpdateControls: () => null }));
vi.mock("../../i18n", () => ({
  useI18n: () => ({ t: (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key), locale: "en" }),
}));

const { AboutDialog } = await import("./About");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

it("shows why the log folder did not open", async () => {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<AboutDialog onClose={() => undefined} />));
  const open = [...document.querySelectorAll<HTMLButtonElement>("button")].find((button) => button.textContent?.includes("about.openLogs"))!;
  await act(async () => open.click());
  expect(openLogDir).toHaveBeenCalledTimes(1);
  expect(document.querySelector('[role="alert"]')?.textContent).toBe(
    'app.openFailed {"error":"gio: file:///home/ana/.local/share/trovane/logs: Failed to find default application"}',
  );
});
