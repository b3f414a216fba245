// @vitest-environment jsdom
import { act, useEffect, useLayoutEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALES } from "./languages";

const config = vi.hoisted(() => ({
  language: "de" as string,
  ready: true,
  written: [] as Record<string, unknown>[],
  listeners: new Set<() => void>(),
  // One value object throughout, as a store that fell back to its defaults keeps.
  value: { version: 1 } as Record<string, unknown>,
}));
vi.mock("../commands/system", () => ({ setLocale: () => undefined }));
vi.mock("../records", () => ({
  appConfigStore: () => ({
    use: () => Object.assign(config.value, { language: config.language }),
    get: () => Object.assign(config.value, { language: config.language }),
    ready: () => config.ready,
    subscribe: (listener: () => void) => {
      config.listeners.add(listener);
      return () => config.listeners.delete(listener);
    },
    load: async () => ({ version: 1, language: config.language }),
    mutate: async (change: (current: Record<string, unknown>) => Record<string, unknown>) =>
      void config.written.push(change({ version: 1, language: config.language })),
  }),
}));

const { I18nProvider, preloadLanguage, useI18n } = await import("./provider");
const { FRAME_TABLES, forgetFrameTables, loadFrameTables } = await import("./tables");
const { registerLazy } = await import("./translator");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Texts() {
  const { t } = useI18n();
  return <p>{t("common.close")}</p>;
}

let root: Root;
let container: HTMLElement;

beforeEach(() => {
  config.language = "de";
  config.ready = true;
  config.written.length = 0;
  container = document.createElement("div");
  root = createRoot(container);
});

afterEach(async () => {
  await act(async () => root.unmount());
  await Promise.all(LOCALES.map((code) => loadFrameTables(code)));
});

const tree = () => (
  <I18nProvider>
    <Texts />
  </I18nProvider>
);

describe("I18nProvider", () => {
  it("renders nothing until the saved language and its fallbacks are loaded", async () => {
    forgetFrameTables();
    act(() => root.render(tree()));
    // The tables are still on their way: no raw key on screen.
    expect(container.textContent).toBe("");
    await act(async () => loadFrameTables("de"));
    expect(container.textContent).toBe("Schließen");
  });

  it("renders once the tables arrive between its render and its effects", async () => {
    await loadFrameTables("de");
    const loaded = { ...FRAME_TABLES };
    forgetFrameTables();
    // The chunks' answers land after the provider rendered nothing and before its effects run.
    function Arrival() {
      useLayoutEffect(() => void Object.assign(FRAME_TABLES, loaded), []);
      return null;
    }
    await act(async () =>
      root.render(
        <>
          {tree()}
          <Arrival />
        </>,
      ),
    );
    expect(container.textContent).toBe("Schließen");
  });

  it("waits for the saved choice, and renders once the store tells it is ready with the same value", async () => {
    config.ready = false;
    await act(async () => root.render(tree()));
    expect(container.textContent).toBe("");
    config.ready = true;
    await act(async () => {
      for (const listener of config.listeners) listener();
    });
    expect(container.textContent).toBe("Schließen");
  });

  it("keeps the previous language until the new one's tables are here", async () => {
    await act(async () => root.render(tree()));
    forgetFrameTables();
    await loadFrameTables("de");
    config.language = "ja";
    act(() => root.render(tree()));
    expect(container.textContent).toBe("Schließen");
    await act(async () => loadFrameTables("ja"));
    expect(container.textContent).toBe("閉じる");
  });

  it("a language switch brings the new language's widget texts before it shows, and only its chain up to English", async () => {
    const words: Record<string, string> = { es: "hola", en: "hello", de: "hallo", ja: "こんにちは" };
    const asked: string[] = [];
    let releaseJa: () => void = () => undefined;
    registerLazy("zz-widget", (code) => {
      asked.push(code);
      const table = { word: words[code]! };
      if (code !== "ja") return Promise.resolve(table);
      return new Promise((resolve) => (releaseJa = () => resolve(table)));
    });
    function Word() {
      const { t } = useI18n();
      return <p>{t("zz-widget.word")}</p>;
    }
    const wordsTree = () => (
      <I18nProvider>
        <Word />
      </I18nProvider>
    );
    await act(async () => root.render(wordsTree()));
    expect(container.textContent).toBe("hallo");
    // English holds every key Spanish does: a lookup never reaches Spanish.
    expect(asked.sort()).toEqual(["de", "en"]);

    config.language = "ja";
    await act(async () => root.render(wordsTree()));
    expect(container.textContent).toBe("hallo");
    await act(async () => releaseJa());
    expect(container.textContent).toBe("こんにちは");
    expect(asked.sort()).toEqual(["de", "en", "ja"]);
  });

  it.each([
    ["en", ["en"]],
    ["es", ["es"]],
    ["de", ["de", "en"]],
  ] as const)("shows %s once the tables %j are here, without waiting for the rest of its chain", async (language, needed) => {
    config.language = language;
    forgetFrameTables();
    const words: Record<string, string> = { es: "hola", en: "hello", de: "hallo" };
    const asked: string[] = [];
    registerLazy("zz-needed", (code) => {
      asked.push(code);
      return Promise.resolve({ word: words[code]! });
    });
    function Word() {
      const { t } = useI18n();
      return <p>{t("zz-needed.word")}</p>;
    }
    await act(async () =>
      root.render(
        <I18nProvider>
          <Word />
        </I18nProvider>,
      ),
    );
    expect(container.textContent).toBe(words[language]);
    expect(Object.keys(FRAME_TABLES).sort()).toEqual([...needed].sort());
    expect(asked.sort()).toEqual([...needed].sort());
  });

  it("writes the root's language before the views' effects run, and only when it changes", async () => {
    document.documentElement.lang = "en";
    const seen: string[] = [];
    function Measure() {
      useEffect(() => void seen.push(document.documentElement.lang), []);
      return null;
    }
    const writes = vi.spyOn(document.documentElement, "lang", "set");
    await act(async () =>
      root.render(
        <I18nProvider>
          <Measure />
        </I18nProvider>,
      ),
    );
    expect(seen).toEqual(["de"]);
    expect(writes).toHaveBeenCalledTimes(1);
    // The same language again (a page whose root already says it) is not written.
    await act(async () => root.unmount());
    root = createRoot(container);
    await act(async () =>
      root.render(
        <I18nProvider>
          <Measure />
        </I18nProvider>,
      ),
    );
    expect(writes).toHaveBeenCalledTimes(1);
    writes.mockRestore();
  });

  it("preloads the saved language's texts without waiting for the system's", async () => {
    // The page's system language is English; the saved one is Spanish.
    expect(navigator.language.startsWith("en")).toBe(true);
    config.language = "es";
    let release: () => void = () => undefined;
    registerLazy("zz-guess", (code) =>
      code === "en" ? new Promise((resolve) => (release = () => resolve({ word: "hello" }))) : Promise.resolve({ word: "hola" }),
    );
    let done = false;
    const preloaded = preloadLanguage().then(() => void (done = true));
    try {
      for (let round = 0; round < 20 && !done; round += 1) await new Promise((resolve) => setTimeout(resolve, 0));
      expect(done).toBe(true);
    } finally {
      // The other cases load English.
      release();
      await preloaded;
    }
  });

  it.each([
    ["auto", "auto"],
    ["fr", "fr"],
  ] as const)("setLocale(%s) stores the saved language %s", async (code, stored) => {
    let setLocale: ((code: "auto" | "fr") => void) | null = null;
    function Probe() {
      const { setLocale: set } = useI18n();
      useEffect(() => {
        setLocale = set;
      }, [set]);
      return null;
    }
    await act(async () =>
      root.render(
        <I18nProvider>
          <Probe />
        </I18nProvider>,
      ),
    );
    await act(async () => setLocale!(code));
    expect(config.written).toEqual([{ version: 1, language: stored }]);
  });
});
