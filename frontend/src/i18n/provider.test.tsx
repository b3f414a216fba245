// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";

const written = vi.hoisted(() => ({ values: [] as Record<string, unknown>[] }));
vi.mock("../commands/system", () => ({ setLocale: () => undefined }));
vi.mock("../records", () => ({
  appConfigStore: () => ({
    use: () => ({ version: 1, language: "de" }),
    get: () => ({ version: 1, language: "de" }),
    mutate: async (change: (current: Record<string, unknown>) => Record<string, unknown>) => void written.values.push(change({ version: 1, language: "de" })),
  }),
}));

const { I18nProvider, useI18n } = await import("./provider");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("setLocale", () => {
  it.each([
    ["auto", "auto"],
    ["fr", "fr"],
  ] as const)("stores %s as the saved language %s", async (code, stored) => {
    written.values.length = 0;
    let setLocale: ((code: "auto" | "fr") => void) | null = null;
    function Probe() {
      setLocale = useI18n().setLocale;
      return null;
    }
    const root = createRoot(document.createElement("div"));
    await act(async () =>
      root.render(
        <I18nProvider>
          <Probe />
        </I18nProvider>,
      ),
    );
    await act(async () => setLocale!(code));
    expect(written.values).toEqual([{ version: 1, language: stored }]);
    await act(async () => root.unmount());
  });
});
