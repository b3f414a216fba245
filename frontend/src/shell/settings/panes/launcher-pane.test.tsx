// @vitest-environment jsdom
import { it } from "vitest";

// The widget monitor's memory row over a back end in memory.

const { backEnd, routeHostHere } = await import("../../whole-popover.test-support");
routeHostHere();
const { createRoot } = await import("react-dom/client");
const { I18nProvider } = await import("../../../i18n");
const { LauncherPane } = await import("./LauncherPane");
const page = await import("../../popover-page.test-support");

it("shows the memory process_memory answers", async () => {
  backEnd.seed("app.config", { language: "en" });
  backEnd.answers.set("process_memory", () => 300 * 1024 * 1024);
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  root.render(
    <I18nProvider>
      <LauncherPane frame="window" close={() => undefined} jumpTo={() => undefined} />
    </I18nProvider>,
  );
  await page.until(() => container.querySelector("[data-process-memory]")?.textContent === "300 MB", "the memory shown");
  root.unmount();
  await page.unmountPopover();
});
