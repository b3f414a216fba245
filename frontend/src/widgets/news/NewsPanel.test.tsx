// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import { register, type Locale } from "../../i18n";
import { en, es } from "./texts";

let language: Locale = "en";
vi.mock("../../i18n", async (original) => {
  const real = await original<typeof import("../../i18n")>();
  return { ...real, useI18n: () => ({ ...real.createTranslator(language, false), setLocale: () => undefined }) };
});
vi.mock("./records", () => {
  const config = { version: 1, kind: "url", location: "", token: "", readIds: [], watch: false, intervalMin: 120, maxItems: 0, staleHours: 0 };
  const store = { use: () => config, ready: () => true, set: () => Promise.resolve(), mutate: () => Promise.resolve() };
  return { newsConfigStore: () => store, newsFeedCache: () => ({}), notifiedStore: () => store };
});
vi.mock("../feed-source/source", () => ({ useFeedSource: () => ({ feed: null, feedFor: null, feedAt: null, error: null, willRetry: false }) }));
vi.mock("../feed-source/use-feed-token", () => ({ useFeedToken: () => ({ token: "", tokenReady: true }) }));
vi.mock("../games/visible", () => ({ usePanelVisible: () => true }));
vi.mock("../../commands/shell", () => ({ openLink: () => Promise.resolve() }));

const { default: NewsPanel } = await import("./NewsPanel");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const unregister = register("news", { es, en });

afterAll(unregister);

let root: ReturnType<typeof createRoot> | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

describe("the news feed editor", () => {
  it.each([
    ["en", "https://…/feed.xml or /news.json"],
    ["es", "https://…/feed.xml o /news.json"],
  ] as const)("hints the address in %s", async (code, placeholder) => {
    language = code;
    const container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    await act(async () => root!.render(<NewsPanel instance="Feed" />));
    await act(async () => container.querySelector<HTMLButtonElement>(".empty-state button")!.click());
    expect(container.querySelector("input[spellcheck=false]")!.getAttribute("placeholder")).toBe(placeholder);
  });
});
