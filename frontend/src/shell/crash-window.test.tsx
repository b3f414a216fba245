// @vitest-environment jsdom
import { afterAll, expect, it } from "vitest";

// The crash window over a back end in memory: its theme and its keys.

const { backEnd, routeHostHere } = await import("./whole-popover.test-support");
routeHostHere();
const { createRoot } = await import("react-dom/client");
const { I18nProvider } = await import("../i18n");
const { CrashWindow } = await import("./CrashCard");
const page = await import("./popover-page.test-support");

afterAll(page.unmountPopover);

// The crash window over a pending report, once its card drew.
async function mountCrashWindow() {
  backEnd.answers.set("take_pending_crash_report", () => ({ message: "boom", when_ms: 0, during_shutdown: false }));
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  root.render(
    <I18nProvider>
      <CrashWindow />
    </I18nProvider>,
  );
  await page.until(() => document.querySelector("[data-crash-card]") !== null, "the card drew");
  return root;
}

it("takes the chosen theme, is opaque, and quits on Ctrl+Q", async () => {
  backEnd.seed("app.config", { language: "en", theme: "dark" });
  const root = await mountCrashWindow();
  await page.until(() => document.documentElement.dataset.theme === "dark", "the theme applied");
  expect(document.documentElement.dataset.opaque).toBe("true");
  expect(backEnd.callsOf("plugin:window|set_theme").at(-1)?.args).toMatchObject({ value: "dark" });
  await page.press("q", { ctrlKey: true });
  expect(backEnd.callsOf("quit_app")).toHaveLength(1);
  root.unmount();
});

it("shows why the log folder did not open", async () => {
  backEnd.seed("app.config", { language: "en" });
  backEnd.answers.set("open_log_dir", () => {
    throw "gio: file:///home/ana/.local/share/trovane/logs: Failed to find default application";
  });
  const root = await mountCrashWindow();
  const open = [...document.querySelectorAll<HTMLButtonElement>("[data-crash-card] button")].find((button) => button.textContent === "Open logs")!;
  open.click();
  await page.until(() => document.querySelector('[data-crash-card] [role="alert"]') !== null, "the failure showed");
  expect(document.querySelector('[data-crash-card] [role="alert"]')!.textContent).toBe(
    "Couldn't open it: gio: file:///home/ana/.local/share/trovane/logs: Failed to find default application",
  );
  root.unmount();
});
