// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PresentationState } from "../../commands/presentation";
import { PRESENTATION_OFF } from "../presentation";

const OFF = PRESENTATION_OFF;
const sent: boolean[] = [];
let state: PresentationState = OFF;
vi.mock("../../commands/presentation", () => ({
  presentationState: () => Promise.resolve(state),
  setPresentationMode: (on: boolean) => {
    sent.push(on);
    state = { ...state, manual: on, on: on || state.auto };
    listeners.get("presentation-changed")?.({ payload: state });
    return Promise.resolve();
  },
}));
const listeners = new Map<string, (event: { payload: unknown }) => void>();
vi.mock("../../host", () => ({
  listen: (name: string, handler: (event: { payload: unknown }) => void) => {
    listeners.set(name, handler);
    return Promise.resolve(() => Promise.resolve());
  },
}));
vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({ t: (key: string) => key }),
}));

const { PresentationChip } = await import("./PresentationChip");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
let container: HTMLDivElement;

async function mount(initial: PresentationState) {
  state = initial;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<PresentationChip />));
  await act(async () => undefined);
}

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
  sent.length = 0;
});

const chip = () => container.querySelector<HTMLElement>("[data-presentation]");

describe("presentation chip", () => {
  it.each([
    ["detection", { ...OFF, auto: true, on: true, auto_detect: true, seen: "fullscreen" as const }, "auto", "settings.presentation.badgeAutoTitle"],
    ["a game", { ...OFF, auto: true, on: true, seen: "game" as const, defer_in_games: true, defers: true }, "defer", "settings.presentation.badgeDeferTitle"],
  ])("is a label with its reason while on through %s", async (_name, value, kind, title) => {
    await mount(value);
    expect(chip()?.tagName).toBe("SPAN");
    expect(chip()?.dataset.presentation).toBe(kind);
    expect(chip()?.title).toBe(title);
  });

  it("shows nothing while the mode is off", async () => {
    await mount(OFF);
    expect(chip()).toBeNull();
  });

  it("turns manual mode off from its button and goes away", async () => {
    await mount({ ...OFF, manual: true, on: true, manual_left_ms: 7_000_000 });
    expect(chip()?.tagName).toBe("BUTTON");
    await act(async () => chip()!.click());
    expect(sent).toEqual([false]);
    expect(chip()).toBeNull();
  });
});
